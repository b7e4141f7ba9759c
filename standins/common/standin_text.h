// Text helpers of the launcher's stand-ins: UTF-8 for their record files and
// environment variables, which name those files.
#pragma once

#include <windows.h>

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
