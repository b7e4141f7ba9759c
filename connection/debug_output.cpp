#include "debug_output.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace orvex {

void DebugOutput(const char* operation, const char* format, ...) {
    // 1022 characters of text at most, then the line feed and the terminator.
    char message[1024];
    constexpr size_t kLastText = sizeof message - 2;
    int n = std::snprintf(message, kLastText + 1, "%s: ", operation);
    size_t used = n < 0                                ? 0
                  : static_cast<size_t>(n) < kLastText ? static_cast<size_t>(n)
                                                       : kLastText;
    va_list args;
    va_start(args, format);
    int text = std::vsnprintf(message + used, kLastText + 1 - used, format, args);
    va_end(args);
    if (text > 0) used = used + static_cast<size_t>(text) < kLastText ? used + text : kLastText;
    message[used] = '\n';
    message[used + 1] = '\0';
    OutputDebugStringA(message);
}

}  // namespace orvex
