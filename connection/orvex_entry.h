// orvex's start-up and mode dispatch: the browser handshake, the per-user
// client key, and install, connect or pass-through to the session engine.
#pragma once

#include <cstddef>

#include "UTL_String.h"

namespace orvex {

constexpr int kExitCompleted = 0;
constexpr int kExitLineTooLong = -1;  // 2n + 2 bytes do not fit 32 bits
constexpr int kExitNoMemory = -2;

// The per-user key that the session engine keeps its client values in.
extern const char kClientKey[];  // HKCU, "SOFTWARE\Orvex\Orvex Server\Client"
constexpr int kClientKeyValueCount = 20;

// Copies length units of text into a zero-filled allocation of length + 1
// units from allocate (calloc's contract). kExitLineTooLong or
// kExitNoMemory on failure, else 0 with *copy set; text is not read on
// failure.
int CopyCommandLine(const wchar_t* text, size_t length,
                    void* (*allocate)(size_t count, size_t size), wchar_t** copy);

enum class Mode { Install, Connect, PassThrough };

// -installhost wins over -connecthost. A line that came from a browser
// message is always handed to the session engine: a web page must neither
// choose a program for this computer to run nor register it with a host id
// of its own.
Mode ChooseMode(const UTL_String& line, bool fromBrowser);

// Creates the client key; only a newly created key gets its values "1" to
// "20", each an empty REG_SZ. Every failure is ignored.
void InitClientKey();

// The whole run, given the argument part of the command line.
int OrvexMain(const wchar_t* commandLine);

}  // namespace orvex
