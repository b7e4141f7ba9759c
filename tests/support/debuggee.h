// Runs a program as a debuggee so that its OutputDebugStringA messages can be
// read exactly, while it runs and after it ended.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "unique_resource.h"

namespace orvex_test {

class ProcessJob;

struct DebuggeeResult {
    bool started = false;
    bool timedOut = false;  // killed after the time limit
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<std::string> messages;
};

// The debugger loop runs on a worker thread of its own: Windows delivers the
// debug events only to the thread that created the process, and the caller
// stays free to play the program's peer meanwhile.
class Debuggee {
  public:
    // Starts commandLine (program first) with DEBUG_ONLY_THIS_PROCESS; after
    // timeoutMs the program is killed. With a job, the program runs in it
    // from its first instruction on, and so does every program it starts.
    Debuggee(const std::wstring& commandLine, DWORD timeoutMs, ProcessJob* job = nullptr);
    // Kills the program if it still runs and waits for the loop to end.
    ~Debuggee();
    Debuggee(const Debuggee&) = delete;
    Debuggee& operator=(const Debuggee&) = delete;

    // The first message (from the start of the run) that begins with prefix,
    // waiting up to timeoutMs for it; empty when none came.
    std::string WaitForMessage(const std::string& prefix, DWORD timeoutMs);
    // Waits for the end (the program is killed after the time limit given at
    // construction) and returns what happened.
    DebuggeeResult Finish();
    // Ends the program now.
    void Kill();
    // The program's process id; 0 until it was created (or when it could
    // not be).
    DWORD ProcessId();
    // True once the program has ended (or could not start).
    bool Done();

  private:
    static DWORD WINAPI ThreadMain(void* self);
    void Loop();

    std::wstring commandLine_;
    DWORD deadline_;
    ProcessJob* job_;
    win32::UniqueHandle thread_;
    win32::UniqueHandle changed_;  // auto-reset: a message came or the run ended
    CRITICAL_SECTION lock_;
    DebuggeeResult result_;
    DWORD processId_ = 0;
    bool done_ = false;
    volatile LONG killRequested_ = 0;
};

// Starts, waits for the end and returns what happened.
DebuggeeResult RunDebuggee(const std::wstring& commandLine, DWORD timeoutMs = 20000,
                           ProcessJob* job = nullptr);

}  // namespace orvex_test
