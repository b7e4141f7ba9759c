// Webstarter's one output channel: messages to the debugger output stream.
#pragma once

// Formats with printf rules and passes the message, at most 1023 characters
// (a longer one is cut between two characters), to OutputDebugStringA. A
// null format writes nothing.
void debugLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
