#include "debug_output.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace win32 {

namespace {

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Appends printf output at `used` and cuts the whole text to `limit` bytes
// (limit < kDebugMessageSize) on a character boundary. Returns the new length.
size_t AppendFormatted(char* buffer, size_t used, size_t limit, const char* format, va_list args) {
    // One byte more than can stay is kept, so that the cut can tell whether
    // the last byte that stays begins a character that goes on past it.
    char text[kDebugMessageSize + 1];
    std::memcpy(text, buffer, used);
    int written = std::vsnprintf(text + used, sizeof text - used, format, args);
    size_t length = written < 0 ? used : used + static_cast<size_t>(written);
    if (length > sizeof text - 1) length = sizeof text - 1;
    length = CharacterBoundaryCut(text, length, limit, GetACP());
    if (length < used) length = used;
    std::memcpy(buffer + used, text + used, length - used);
    buffer[length] = '\0';
    return length;
}

}  // namespace

size_t CharacterBoundaryCut(const char* text, size_t length, size_t limit, unsigned codePage) {
    if (length <= limit) return length;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    if (codePage == CP_UTF8) {
        size_t cut = limit;
        // A sequence is at most four bytes: step back over at most three
        // continuation bytes to the byte that starts the character.
        for (int i = 0; i < 3 && cut > 0 && IsUtf8Continuation(bytes[cut]); ++i) --cut;
        return IsUtf8Continuation(bytes[cut]) ? limit : cut;
    }
    // In a double-byte code page only a walk from the start tells whether a
    // byte is a lead byte or the trail byte of the character before it.
    size_t at = 0;
    while (at < limit) {
        size_t size = IsDBCSLeadByteEx(codePage, bytes[at]) && at + 1 < length ? 2 : 1;
        if (at + size > limit) break;
        at += size;
    }
    return at;
}

size_t FormatDebugMessage(char (&buffer)[kDebugMessageSize], const char* format, va_list args) {
    std::memset(buffer, 0, sizeof buffer);
    if (format == nullptr) return 0;
    return AppendFormatted(buffer, 0, kDebugMessageSize - 1, format, args);
}

void WriteDebugMessage(const char* format, va_list args) {
    if (format == nullptr) return;
    char buffer[kDebugMessageSize];
    FormatDebugMessage(buffer, format, args);
    OutputDebugStringA(buffer);
}

void WriteDebugLine(const char* operation, const char* format, va_list args) {
    char buffer[kDebugMessageSize];
    // The text's part ends one byte early, for the line feed.
    constexpr size_t kTextLimit = kDebugMessageSize - 2;
    std::memset(buffer, 0, sizeof buffer);
    size_t used = std::strlen(operation);
    if (used > kTextLimit - 2)
        used = CharacterBoundaryCut(operation, used, kTextLimit - 2, GetACP());
    std::memcpy(buffer, operation, used);
    buffer[used++] = ':';
    buffer[used++] = ' ';
    if (format != nullptr) used = AppendFormatted(buffer, used, kTextLimit, format, args);
    buffer[used] = '\n';
    buffer[used + 1] = '\0';
    OutputDebugStringA(buffer);
}

void DebugOutput(const char* operation, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteDebugLine(operation, format, args);
    va_end(args);
}

}  // namespace win32
