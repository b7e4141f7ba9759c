// What orvex tells about the failures it goes on from: one message each on
// the debugger output channel (OutputDebugStringA, shown by a debug-output
// viewer), in Webstarter's form "operation: text" with a line feed, at most
// 1023 characters. Paths and programs are given in the ANSI code page.
#pragma once

namespace orvex {

void DebugOutput(const char* operation, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace orvex
