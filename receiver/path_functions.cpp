#include "path_functions.h"

#include <vector>

namespace {

const wchar_t kSeparators[] = L":\\";

size_t FileNameStart(const std::wstring& p) {
    size_t last = p.find_last_of(kSeparators);
    return last == std::wstring::npos ? 0 : last + 1;
}

}  // namespace

std::wstring DirectoryOf(const std::wstring& p) { return p.substr(0, FileNameStart(p)); }

std::wstring FileNameOf(const std::wstring& p) { return p.substr(FileNameStart(p)); }

std::wstring ExtensionOf(const std::wstring& p) {
    std::wstring name = FileNameOf(p);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

std::wstring StemOf(const std::wstring& p) {
    std::wstring name = FileNameOf(p);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : name.substr(0, dot);
}

std::wstring FullPathOf(const std::wstring& p) {
    DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (n == 0) return p;
    std::vector<wchar_t> full(n + 1, L'\0');
    n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return p;
    std::wstring result(full.data(), n);
    // Short (8.3) and long forms of one name compare equal only in long form.
    DWORD longLength = GetLongPathNameW(result.c_str(), nullptr, 0);
    if (longLength != 0) {
        std::vector<wchar_t> longer(longLength + 1, L'\0');
        DWORD got =
            GetLongPathNameW(result.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
        if (got != 0 && got < longer.size()) result.assign(longer.data(), got);
    }
    return result;
}

CModuleFileName::CModuleFileName() : module_(GetModuleHandleW(nullptr)) {
    wchar_t buffer[kCapacity] = {};
    DWORD copied = GetModuleFileNameW(module_, buffer, kCapacity);
    path_ = AcceptModulePath(buffer, copied, kCapacity);
}

CModuleFileName::~CModuleFileName() = default;

std::wstring CModuleFileName::AcceptModulePath(const wchar_t* buffer, DWORD copied,
                                               DWORD capacity) {
    // GetModuleFileNameW returns the full capacity when it had to cut the
    // path (and, before Vista, leaves it without a terminator).
    if (buffer == nullptr || copied == 0 || copied >= capacity) return std::wstring();
    return std::wstring(buffer, copied);
}
