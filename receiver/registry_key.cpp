#include "registry_key.h"

#include <wininet.h>

#include <new>
#include <vector>

#include "unique_resource.h"

namespace kaltClasses {
namespace Win32 {

namespace {

const wchar_t kNewHolderContext[] = L"CRegistryKey::NewCCountedRegKey()";
const wchar_t kQueryValueContext[] = L"CRegistryKey::QueryValue()";
const wchar_t kSetValueContext[] = L"CRegistryKey::SetValue()";
const wchar_t kCreateOrOpenContext[] = L"CRegistryKey::CreateOrOpenKey()";

// A buffer that FormatMessageW allocated (FORMAT_MESSAGE_ALLOCATE_BUFFER).
struct LocalMemoryTraits {
    using Value = wchar_t*;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value p) { return p == nullptr; }
    static void Close(Value p) { LocalFree(p); }
};
using LocalText = win32::UniqueResource<LocalMemoryTraits>;

bool IsDwordType(DWORD type) { return type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN; }

std::wstring FormatSystemMessageAt(DWORD code, int fallbacks) {
    wchar_t buffer[511];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, 511, nullptr);
    if (n != 0) return std::wstring(buffer, n);
    DWORD failure = GetLastError();
    return fallbacks > 0 ? FormatSystemMessageAt(failure, fallbacks - 1) : std::wstring();
}

std::wstring LastInternetResponse() {
    DWORD error = 0;
    DWORD length = 0;
    InternetGetLastResponseInfoW(&error, nullptr, &length);
    if (length == 0) return std::wstring();
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD size = length + 1;
    if (!InternetGetLastResponseInfoW(&error, buffer.data(), &size)) return std::wstring();
    // Some WinINet versions count the terminator in the length they report.
    const size_t limit = size < buffer.size() ? size : buffer.size();
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), limit));
}

std::wstring GetErrorTextAt(DWORD code, int fallbacks) {
    if (code == ERROR_INTERNET_EXTENDED_ERROR) return LastInternetResponse();

    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    const bool network = code >= 2100 && code <= 2999;
    win32::UniqueModule netmsg(
        network ? LoadLibraryExW(L"netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr);
    if (netmsg.get() != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;

    LocalText text;
    DWORD n = FormatMessageW(flags, netmsg.get(), code, 0x400,
                             reinterpret_cast<wchar_t*>(text.out()), 0, nullptr);
    if (n == 0 || !text) {
        DWORD failure = GetLastError();
        text.reset();
        return fallbacks > 0 ? GetErrorTextAt(failure, fallbacks - 1) : std::wstring();
    }
    return std::wstring(text.get(), n);
}

}  // namespace

CWin32Exception::CWin32Exception(const std::wstring& context, DWORD code)
    : CException(context, FormatSystemMessage(code)), code_(code) {}

CRegistryKey::CRegistryKey(HKEY key) : holder_(NewCCountedRegKey(key, true)) {}

CRegistryKey::~CRegistryKey() { CCountedRegKey::Release(holder_); }

CRegistryKey& CRegistryKey::operator=(CRegistryKey&& other) noexcept {
    if (this != &other) {
        CCountedRegKey::Release(holder_);
        holder_ = other.holder_;
        other.holder_ = nullptr;
    }
    return *this;
}

CCountedRegKey* CRegistryKey::NewCCountedRegKey(HKEY key, bool closeOnFailure) {
    CCountedRegKey* holder = new (std::nothrow) CCountedRegKey(key);
    if (holder == nullptr) {
        if (closeOnFailure) RegCloseKey(key);
        throw Exception(kNewHolderContext, ERROR_NOT_ENOUGH_MEMORY);
    }
    return holder;
}

CRegistryKey CRegistryKey::CreateOrOpenKey(const wchar_t* subkey, DWORD* disposition,
                                           const wchar_t* keyClass, DWORD options, REGSAM access,
                                           SECURITY_ATTRIBUTES* security) const {
    DWORD localDisposition = 0;
    HKEY key = nullptr;
    LONG result =
        RegCreateKeyExW(GetHandle(), subkey, 0, const_cast<wchar_t*>(keyClass), options, access,
                        security, &key, disposition != nullptr ? disposition : &localDisposition);
    if (result != ERROR_SUCCESS) throw Exception(kCreateOrOpenContext, static_cast<DWORD>(result));
    return CRegistryKey(NewCCountedRegKey(key, true));
}

bool CRegistryKey::ValueExists(const wchar_t* name) const {
    return RegQueryValueExW(GetHandle(), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool CRegistryKey::QueryValue(const wchar_t* name, DWORD& value) const {
    DWORD type = 0;
    DWORD size = 0;
    LONG result = RegQueryValueExW(GetHandle(), name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) throw Exception(kQueryValueContext, static_cast<DWORD>(result));
    if (!IsDwordType(type)) return false;
    if (size != sizeof(DWORD)) throw Exception(kQueryValueContext, 0);
    DWORD data = 0;
    size = sizeof data;
    result =
        RegQueryValueExW(GetHandle(), name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (result != ERROR_SUCCESS) throw Exception(kQueryValueContext, static_cast<DWORD>(result));
    value = data;
    return true;
}

void CRegistryKey::SetValue(const wchar_t* name, DWORD value, DWORD type) {
    if (!IsDwordType(type)) throw Exception(kSetValueContext, ERROR_INVALID_FLAGS);
    LONG result = RegSetValueExW(GetHandle(), name, 0, type, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value);
    if (result != ERROR_SUCCESS) throw Exception(kSetValueContext, static_cast<DWORD>(result));
}

std::wstring FormatSystemMessage(DWORD code) { return FormatSystemMessageAt(code, 1); }

std::wstring GetErrorText(DWORD code) { return GetErrorTextAt(code, 1); }

}  // namespace Win32
}  // namespace kaltClasses
