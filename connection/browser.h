// The browser handshake on Windows: the framed message read from standard
// input (a file or a pipe), its UTF-8 decoded, the rewrite marker loaded
// from vsessres.dll, and the framed version reply written to standard
// output. What is decided about the bytes is in browser_message.h.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "UTL_String.h"
#include "browser_message.h"

namespace orvex {

// Resource string of vsessres.dll that names the marker (kDefaultMarker
// without it).
constexpr unsigned kMarkerStringId = 30017;

// The browser sends UTF-8; the result is wide.
UTL_String DecodeUtf8(const std::string& text);

// String kMarkerStringId of vsessres.dll, or kDefaultMarker when the
// library or the string is missing.
UTL_String LoadRewriteMarker();

// What LoadStringA gives for a string resource (ANSI code page, at most
// size - 1 bytes, terminated; the number of bytes copied, 0 when there is
// no such string), read with kernel32's resource calls so that orvex does
// not load user32 on every start.
int LoadResourceStringA(HMODULE module, unsigned id, char* buffer, int size);

// ReadFrame (browser_message.h) timed by GetTickCount64: a count of Sleep
// calls runs slow at the default timer resolution.
FrameRead ReadFrame(InputStream& in, unsigned long firstByteWaitMs, std::string* framed);

// ReadFrame on the file descriptor when it is a file (read from its start)
// or a pipe (how a browser starts us); anything else (a console, no stream)
// is not read.
FrameRead ReadBrowserInput(int fd, unsigned long firstByteWaitMs, std::string* framed);

// Writes BrowserReply() and flushes.
void WriteBrowserReply(FILE* out);

}  // namespace orvex
