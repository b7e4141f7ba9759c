// Runs the real orvex.exe (or a copy of it) the way a browser or the
// product's setup starts it: chosen standard input, captured standard
// output, its exit code; and reads what the stand-ins recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace orvex_test {

enum class Input {
    None,          // no standard input handle at all
    File,          // a file holding the bytes
    FileAtItsEnd,  // a file the parent wrote the bytes into, its position left at the end
    Pipe,          // a pipe given the bytes and kept open until orvex ends
    ClosedPipe,    // a pipe given the bytes and then closed
    MessagePipe,   // a message-mode named pipe given the bytes as one message, kept open
};

constexpr DWORD kKeepOpen = INFINITE;

// A pipe (CreatePipe) driven as a browser drives it: nothing for
// writeAfterMs, then the bytes, then each of the later parts after its own
// pause; the pipe is closed closeAfterMs after that, or with kKeepOpen only
// once orvex has ended.
struct PipeFeed {
    struct Part {
        DWORD afterMs;
        std::string bytes;
    };
    std::string bytes;
    DWORD writeAfterMs = 0;
    DWORD closeAfterMs = kKeepOpen;
    std::vector<Part> later = {};
};

struct RunResult {
    bool started = false;
    bool finished = false;  // ended within the time-out (else it was killed)
    DWORD exitCode = 0;
    std::string output;  // everything written to standard output
    DWORD elapsedMs = 0;
    // For a pipe closed while orvex ran: whether orvex had ended by the
    // close, and what it had written by then.
    bool endedBeforeClose = false;
    std::string outputBeforeClose;
    // With RunOrvexDebugged: each OutputDebugStringA text, in order.
    std::vector<std::string> debugOutput;
};

// Starts exe with the argument part args, working directory dir (the exe's
// folder when empty).
RunResult RunOrvex(const std::wstring& exe, const std::wstring& args, Input input = Input::None,
                   const std::string& bytes = std::string(), DWORD timeoutMs = 15000,
                   const std::wstring& dir = L"");
// The same with standard input on a pipe fed by feed.
RunResult RunOrvex(const std::wstring& exe, const std::wstring& args, const PipeFeed& feed,
                   DWORD timeoutMs = 15000, const std::wstring& dir = L"");
// The same on a pipe of the kind input names (Pipe or MessagePipe); on a
// message-mode pipe the bytes and each later part are one message each, an
// empty part an empty message.
RunResult RunOrvex(const std::wstring& exe, const std::wstring& args, Input input,
                   const PipeFeed& feed, DWORD timeoutMs = 15000);
// As RunOrvex, orvex started as this thread's debuggee: its debug output
// comes in debugOutput.
RunResult RunOrvexDebugged(const std::wstring& exe, const std::wstring& args, Input input,
                           const PipeFeed& feed, DWORD timeoutMs = 15000,
                           const std::wstring& dir = L"");

// A browser's framing: the 4-byte little-endian length and the body.
std::string Framed(const std::string& body);

// The records of ORVEX_STANDIN_LOG, fields unescaped (UTF-8 text).
using Record = std::vector<std::string>;
std::vector<Record> ReadRecords(const std::wstring& path);
// The records whose first field is name.
std::vector<Record> RecordsNamed(const std::vector<Record>& records, const std::string& name);

// A folder with a copy of orvex.exe and its libraries, vsessres.dll with
// the marker string or, with withMarker false, without it; with
// withResources false there is no vsessres.dll at all.
class OrvexCopy {
  public:
    OrvexCopy(bool withResources, bool withMarker);
    const std::wstring& exe() const { return exe_; }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::wstring exe_;
};

// Sets ORVEX_STANDIN_LOG to a fresh file in its own folder for the life of
// the object.
class StandinLog {
  public:
    StandinLog();
    const std::wstring& path() const { return path_; }
    std::vector<Record> records() const { return ReadRecords(path_); }

  private:
    TempDir dir_;
    std::wstring path_;
    ScopedEnv env_;
};

}  // namespace orvex_test
