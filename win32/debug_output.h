// The programs' messages to the debugger output channel (OutputDebugStringA,
// shown by a debugger or a debug-output viewer). A message holds at most
// 1023 bytes; a longer one is cut on a character boundary of the ANSI code
// page, so that a cut never leaves half of a double-byte character.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace win32 {

// Size of a message buffer, terminator included.
constexpr size_t kDebugMessageSize = 1024;

// How many of the first `length` bytes of `text` to keep so that at most
// `limit` remain and the cut falls between two characters of code page
// `codePage` (a lead byte and its trail byte stay together; in UTF-8 a
// sequence stays whole).
size_t CharacterBoundaryCut(const char* text, size_t length, size_t limit, unsigned codePage);

// Formats with printf rules into a zero-filled buffer of kDebugMessageSize
// bytes, at most 1023 of them text, cut on a character boundary of the ANSI
// code page; always terminated. A null format leaves the buffer empty.
// Returns the length of the text.
size_t FormatDebugMessage(char (&buffer)[kDebugMessageSize], const char* format, va_list args);

// Formats as FormatDebugMessage does and writes the message as it is (the
// caller's format carries the line feed). A null format writes nothing.
void WriteDebugMessage(const char* format, va_list args);

// Writes "<operation>: <text>" and a line feed, the text formatted with
// printf rules; the line feed stays when a long text is cut.
void WriteDebugLine(const char* operation, const char* format, va_list args);

// WriteDebugLine with the arguments given here: one message per failure a
// program goes on from, in the form "operation: text".
void DebugOutput(const char* operation, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace win32
