// Shared by the stand-ins: appends one record (fields separated by tabs,
// ended by a line feed, UTF-8) to the file named by ORVEX_STANDIN_LOG. Tabs,
// line ends and backslashes inside a field are written as \t, \n, \r and a
// doubled backslash, so that every record stays on one line. Without the
// variable nothing is recorded.
//
// Plain C on purpose: the stand-ins load into every orvex start, and the
// benchmarks time those starts.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace standin {

// A malloc'd UTF-8 copy of a wide text (null for null); free() it.
inline char* Utf8(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    char* out = static_cast<char*>(std::malloc(n > 0 ? n : 1));
    if (out == nullptr) return nullptr;
    out[0] = 0;
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out, n, nullptr, nullptr);
    return out;
}

// The variable's value in a malloc'd buffer, or null when it is not set.
inline wchar_t* EnvValue(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return nullptr;
    wchar_t* value = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
    if (value != nullptr && GetEnvironmentVariableW(name, value, n) + 1 != n) {
        std::free(value);
        return nullptr;
    }
    return value;
}

inline void Record(const char* const* fields, int count) {
    wchar_t* path = EnvValue(L"ORVEX_STANDIN_LOG");
    if (path == nullptr) return;
    size_t size = 2;
    for (int i = 0; i < count; ++i) size += 2 * std::strlen(fields[i] ? fields[i] : "") + 1;
    char* line = static_cast<char*>(std::malloc(size));
    size_t n = 0;
    for (int i = 0; line != nullptr && i < count; ++i) {
        if (i != 0) line[n++] = '\t';
        for (const char* c = fields[i] ? fields[i] : ""; *c != 0; ++c) {
            switch (*c) {
                case '\\':
                    line[n++] = '\\';
                    line[n++] = '\\';
                    break;
                case '\t':
                    line[n++] = '\\';
                    line[n++] = 't';
                    break;
                case '\n':
                    line[n++] = '\\';
                    line[n++] = 'n';
                    break;
                case '\r':
                    line[n++] = '\\';
                    line[n++] = 'r';
                    break;
                default:
                    line[n++] = *c;
            }
        }
    }
    if (line != nullptr) {
        line[n++] = '\n';
        // One append per record; several processes may record at once.
        HANDLE file = CreateFileW(path, FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
            CloseHandle(file);
        }
    }
    std::free(line);
    std::free(path);
}

}  // namespace standin
