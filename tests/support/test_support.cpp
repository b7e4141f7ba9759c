#include <winsock2.h>

#include "test_support.h"

#include <algorithm>
#include <cstdio>

namespace orvex_test {

std::wstring BinDir() {
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    std::wstring path(buffer, n);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L".\\" : path.substr(0, slash + 1);
}

std::wstring BinPath(const std::wstring& name) { return BinDir() + name; }

TempDir::TempDir() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    static unsigned counter = 0;
    for (;;) {
        wchar_t name[64];
        swprintf(name, 64, L"orvex-test-%lu-%u-%lu", GetCurrentProcessId(), ++counter,
                 GetTickCount());
        std::wstring candidate = std::wstring(base) + name;
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate + L"\\";
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            path_ = candidate + L"\\";
            return;
        }
    }
}

TempDir::~TempDir() { RemoveTree(path_); }

bool RemoveTree(const std::wstring& path) {
    std::wstring dir = path;
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    if (dir.empty()) return false;
    WIN32_FIND_DATAW data;
    // The search is closed before the folder is removed.
    if (win32::UniqueFindHandle find{FindFirstFileW((dir + L"\\*").c_str(), &data)}) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = dir + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find.get(), &data));
    }
    return RemoveDirectoryW(dir.c_str()) != 0;
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileBytes(const std::wstring& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::string bytes;
    if (!file) return bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got != 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written == bytes.size();
}

ScopedEnv::ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name), hadOld_(false) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n != 0) {
        std::wstring old(n, L'\0');
        DWORD got = GetEnvironmentVariableW(name, &old[0], n);
        old.resize(got);
        old_ = old;
        hadOld_ = true;
    }
    SetEnvironmentVariableW(name, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr);
}

DWORD Child::Wait(DWORD timeoutMs) {
    if (!process) return 0xFFFFFFFF;
    if (WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

void Child::Kill() {
    if (process && WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        WaitForSingleObject(process.get(), 5000);
    }
}

Child Start(const std::wstring& commandLine, const std::wstring& directory, DWORD creationFlags) {
    Child child;
    std::wstring buffer = commandLine;
    buffer.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, creationFlags, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &si, &pi)) {
        child.process.reset(pi.hProcess);
        child.thread.reset(pi.hThread);
        child.pid = pi.dwProcessId;
    }
    return child;
}

DWORD RunAndWait(const std::wstring& commandLine, DWORD timeoutMs, const std::wstring& directory) {
    Child child = Start(commandLine, directory);
    if (!child.process) return 0xFFFFFFFF;
    DWORD code = child.Wait(timeoutMs);
    if (code == STILL_ACTIVE) child.Kill();
    return code;
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring WineAppDefaultsKey(const std::wstring& exeName) {
    return L"Software\\Wine\\AppDefaults\\" + exeName;
}

ReportedWindowsVersion::ReportedWindowsVersion(const std::wstring& exeName,
                                               const std::wstring& version)
    : key_(WineAppDefaultsKey(exeName)) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                    static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
}

ReportedWindowsVersion::~ReportedWindowsVersion() {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
}

WinsockUser::WinsockUser() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

WinsockUser::~WinsockUser() { WSACleanup(); }

int FreeLoopbackPort() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(s);
    return ntohs(address.sin_port);
}

std::wstring QuoteArg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

std::wstring Widen(const std::string& narrow, UINT codePage) {
    if (narrow.empty()) return std::wstring();
    int n = MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()),
                                nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(codePage, 0, narrow.data(), static_cast<int>(narrow.size()), &wide[0], n);
    return wide;
}

std::string Narrow(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string narrow(n, '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), &narrow[0], n,
                        nullptr, nullptr);
    return narrow;
}

double NowMs() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> timings) {
    if (timings.empty()) return 0;
    std::sort(timings.begin(), timings.end());
    const size_t n = timings.size();
    return n % 2 ? timings[n / 2] : (timings[n / 2 - 1] + timings[n / 2]) / 2;
}

}  // namespace orvex_test
