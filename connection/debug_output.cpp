/*
 * Formats one message into a fixed buffer, cuts it to fit and sends it to the debugger's output.
 */
#include "debug_output.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace orvex {

void DebugOutput(const char* operation, const char* format, ...) {
    // 1022 characters of text at most, then the line feed and the terminator.
    char message[1024];
    constexpr size_t kMaxText = sizeof message - 2;
    int head = std::snprintf(message, kMaxText + 1, "%s: ", operation);
    size_t used = head > 0 ? std::min(static_cast<size_t>(head), kMaxText) : 0;
    va_list args;
    va_start(args, format);
    int text = std::vsnprintf(message + used, kMaxText + 1 - used, format, args);
    va_end(args);
    // Both calls return the uncut length, so it is clamped: a 2000-character text leaves used at
    // 1022, where the line feed goes.
    if (text > 0) used = std::min(used + static_cast<size_t>(text), kMaxText);
    message[used] = '\n';
    message[used + 1] = '\0';
    OutputDebugStringA(message);
}

}  // namespace orvex
