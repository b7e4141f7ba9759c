// The browser handshake: the extension's native-messaging host protocol
// (a 4-byte little-endian length, then the message) on standard input, one
// framed version reply on standard output, and the rewrite of the message
// into a connection command line.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "UTL_String.h"

namespace orvex {

// "\"version=5.0.2.24620\"": what the extension learns about this program.
extern const char kReplyText[];
// The reply with its length prefix: 15 00 00 00 and the 21 text bytes.
std::string BrowserReply();

// A message longer than this is not read; no command line is that long.
constexpr uint32_t kMaxMessageBytes = 1u << 20;
// Once a message has begun, a wait longer than this for its next bytes ends
// it: the browser writes a whole message at once, but keeps its end open.
// A start that is not a browser's also waits no longer for the first byte.
constexpr unsigned long kFrameGapLimitMs = 2000;

// Resource string of vsessres.dll that names the marker, and the marker
// used without it.
constexpr unsigned kMarkerStringId = 30017;
extern const wchar_t kDefaultMarker[];  // "-r"

// The message text inside the framed bytes: from offset 6 (the length
// prefix and the first two body bytes, the opening of a JSON string) up to
// the first zero byte or the end.
std::string MessageTextFromFrame(const std::string& framed);

// The browser sends UTF-8; the result is wide.
UTL_String DecodeUtf8(const std::string& text);

// True when text holds nothing but spaces, tabs, carriage returns and line
// feeds (or nothing at all): a command line that asks for nothing.
bool IsBlankCommandLine(const UTL_String& text);

// The command line a message stands for: the message up to the first "-r",
// followed by the message from the first marker on, with backslashes before
// double quotes dropped and cut before its last double quote.
UTL_String RewriteBrowserMessage(const UTL_String& message, const UTL_String& marker);

// String kMarkerStringId of vsessres.dll, or kDefaultMarker when the
// library or the string is missing.
UTL_String LoadRewriteMarker();

// What LoadStringA gives for a string resource (ANSI code page, at most
// size - 1 bytes, terminated; the number of bytes copied, 0 when there is
// no such string), read with kernel32's resource calls so that orvex does
// not load user32 on every start.
int LoadResourceStringA(HMODULE module, unsigned id, char* buffer, int size);

// What one read of standard input gave.
enum class InputRead {
    Data,          // at least one byte
    EmptyMessage,  // a message of no bytes on a message-mode pipe: not the end
    Ended,         // the writer closed its end, or the read failed
    TimedOut,      // nothing came within the wait
};

// What reading one framed message gave. Only a whole frame is a message: a
// command line made of part of one would run something nobody asked for.
enum class FrameRead {
    Nothing,  // no byte came, or standard input is not read
    Whole,    // the prefix and as many bytes as it gives
    Cut,      // the writer stalled or closed before the end
    TooLong,  // the prefix gives more than kMaxMessageBytes
};

// Standard input, each read waiting at most a given time.
class InputStream {
  public:
    virtual ~InputStream() = default;
    // Up to max bytes into dest; with Data, *got (at least 1) says how many.
    // waitMs may be INFINITE.
    virtual InputRead read(char* dest, size_t max, unsigned long waitMs, size_t* got) = 0;
};

// The length its 4-byte prefix gives a frame; 0 before the prefix is whole.
uint32_t FrameLength(const std::string& framed);

// One framed message: the first byte is waited for up to firstByteWaitMs
// (INFINITE for a browser, which may post long after it started us); then
// the rest of the 4-byte length prefix and that many bytes (none when the
// prefix is above kMaxMessageBytes) must come with no gap over
// kFrameGapLimitMs. Empty messages between are read past; they bring no
// bytes, so they neither end the frame nor extend a wait. Nothing beyond
// the message is read. framed holds the bytes that were read.
FrameRead ReadFrame(InputStream& in, unsigned long firstByteWaitMs, std::string* framed);

// ReadFrame on the file descriptor when it is a file (read from its start)
// or a pipe (how a browser starts us); anything else (a console, no stream)
// is not read.
FrameRead ReadBrowserInput(int fd, unsigned long firstByteWaitMs, std::string* framed);

// Writes BrowserReply() and flushes.
void WriteBrowserReply(FILE* out);

}  // namespace orvex
