// Shared by the stand-ins: appends one record (fields separated by tabs,
// ended by a line feed, UTF-8) to the file named by ORVEX_STANDIN_LOG. Tabs,
// line ends and backslashes inside a field are written as \t, \n, \r and a
// doubled backslash, so that every record stays on one line. Without the variable nothing is
// recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin {

inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

inline std::string EscapeField(const std::string& field) {
    std::string out;
    for (char c : field) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

inline std::wstring EnvValue(const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    if (n == 0 || n >= 32768) return std::wstring();
    return std::wstring(buffer, n);
}

inline void Record(const std::vector<std::string>& fields) {
    std::wstring path = EnvValue(L"ORVEX_STANDIN_LOG");
    if (path.empty()) return;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) line += '\t';
        line += EscapeField(fields[i]);
    }
    line += '\n';
    // One append per record; several processes may record at once.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace standin
