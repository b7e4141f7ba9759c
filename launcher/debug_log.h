// Webstarter's one output channel: messages to the debugger output stream.
#pragma once

#include <cstdarg>
#include <cstddef>

// Usable size of a message buffer; a message holds at most 1023 characters.
constexpr size_t kDebugLogBufferSize = 1024;

// Formats with printf rules into a zero-filled buffer of kDebugLogBufferSize
// bytes. A longer message is cut at 1023 characters; the buffer is always
// terminated. A null format leaves the buffer empty.
void formatDebugMessage(char (&buffer)[kDebugLogBufferSize], const char* format, va_list args);

// Formats the message and passes it to OutputDebugStringA. A null format
// writes nothing.
void debugLog(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
