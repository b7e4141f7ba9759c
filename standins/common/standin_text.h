// Helpers of the launcher's stand-ins: UTF-8 for their record files,
// environment variables (which name those files), and the record of how a
// stand-in was started.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

inline std::string toUtf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The variable's value; empty when it is not set (or does not fit).
inline std::wstring env(const wchar_t* name) {
    static wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n == 0 || n >= 32768 ? std::wstring() : std::wstring(buffer, n);
}

// "CMD <command line>", "ARGC <n>", one "ARG <argument>" per argument as
// CommandLineToArgvW splits it, and "END", appended to path in one write so
// that two programs started at once do not mix their blocks. False when the
// file cannot be written.
inline bool recordStart(const std::wstring& path) {
    const wchar_t* commandLine = GetCommandLineW();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
    std::string block = "CMD " + toUtf8(commandLine) + "\n";
    block += "ARGC " + std::to_string(argc) + "\n";
    for (int i = 0; argv != nullptr && i < argc; ++i) block += "ARG " + toUtf8(argv[i]) + "\n";
    block += "END\n";
    if (argv != nullptr) LocalFree(argv);
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    CloseHandle(file);
    return ok != FALSE;
}
