// The browser's message, from its frame to the command line it stands for:
// the native-messaging host protocol (a 4-byte little-endian length, then
// the message), the decision of the frame reader over a byte source, and the
// rewrite of the message into a connection command line. No Windows calls:
// the reads, the clock and the decoding of UTF-8 are the caller's
// (browser.h).
#pragma once

#include <cstddef>
#include <cstdint>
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
// A wait that never runs out (INFINITE).
constexpr unsigned long kWaitForever = 0xFFFFFFFFul;

// The marker used when vsessres.dll does not name one.
extern const UTL_WideChar kDefaultMarker[];  // "-r"

// The message text inside the framed bytes: from offset 6 (the length
// prefix and the first two body bytes, the opening of a JSON string) up to
// the first zero byte or the end.
std::string MessageTextFromFrame(const std::string& framed);

// True when text holds nothing but spaces, tabs, carriage returns and line
// feeds (or nothing at all): a command line that asks for nothing.
bool IsBlankCommandLine(const UTL_String& text);

// The command line a message stands for: the message up to the first "-r",
// followed by the message from the first marker on, with backslashes before
// double quotes dropped and cut before its last double quote.
UTL_String RewriteBrowserMessage(const UTL_String& message, const UTL_String& marker);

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
    // waitMs may be kWaitForever.
    virtual InputRead read(char* dest, size_t max, unsigned long waitMs, size_t* got) = 0;
};

// Milliseconds since some fixed start, never going back (GetTickCount64).
using MillisecondClock = uint64_t (*)();

// The length its 4-byte prefix gives a frame; 0 before the prefix is whole.
uint32_t FrameLength(const std::string& framed);

// One framed message: the first byte is waited for up to firstByteWaitMs
// (kWaitForever for a browser, which may post long after it started us);
// then the rest of the 4-byte length prefix and that many bytes (none when
// the prefix is above kMaxMessageBytes) must come with no gap over
// kFrameGapLimitMs, measured by now. Empty messages between are read past;
// they bring no bytes, so they neither end the frame nor extend a wait.
// Nothing beyond the message is read. framed holds the bytes that were read.
FrameRead ReadFrame(InputStream& in, MillisecondClock now, unsigned long firstByteWaitMs,
                    std::string* framed);

}  // namespace orvex
