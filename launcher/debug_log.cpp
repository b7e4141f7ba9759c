#include "debug_log.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

void formatDebugMessage(char (&buffer)[kDebugLogBufferSize], const char* format, va_list args) {
    std::memset(buffer, 0, sizeof buffer);
    if (format == nullptr) return;
    // The C99 vsnprintf of mingw-w64 cuts at size - 1 and terminates; the last
    // byte is cleared again anyway so that a runtime with the older
    // _vsnprintf rule (no terminator when the text fills the buffer) cannot
    // leave an unterminated message.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    buffer[sizeof buffer - 1] = '\0';
}

void debugLog(const char* format, ...) {
    if (format == nullptr) return;
    char buffer[kDebugLogBufferSize];
    va_list args;
    va_start(args, format);
    formatDebugMessage(buffer, format, args);
    va_end(args);
    OutputDebugStringA(buffer);
}
