// Small helpers shared by the test programs: the folder of the built
// programs, temporary folders, whole-file reads and writes, environment
// variables, and child processes with their exit codes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "unique_resource.h"

namespace orvex_test {

// The folder that holds the running test program (and every built program),
// with a trailing backslash.
std::wstring BinDir();
// BinDir() + name.
std::wstring BinPath(const std::wstring& name);

// A fresh empty folder under the temporary folder, removed with everything in
// it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder with a trailing backslash.
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + name; }

  private:
    std::wstring path_;
};

// Deletes a folder tree; true when it is gone.
bool RemoveTree(const std::wstring& path);

bool FileExists(const std::wstring& path);
// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Sets (or, with a null value, removes) an environment variable for the life
// of the object; the previous value comes back on destruction. Children
// started meanwhile inherit it.
class ScopedEnv {
  public:
    ScopedEnv(const wchar_t* name, const wchar_t* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::wstring name_;
    std::wstring old_;
    bool hadOld_;
};

// Handles that close themselves: the programs' own holder.
using Handle = win32::UniqueHandle;

// A started child process.
struct Child {
    Handle process;
    Handle thread;
    DWORD pid = 0;
    // Waits up to timeoutMs; the exit code, or STILL_ACTIVE after a time-out.
    DWORD Wait(DWORD timeoutMs);
    // Ends the process if it still runs.
    void Kill();
};

// Starts commandLine (a whole command line, program first), with
// CreateProcessW's creation flags. Empty process handle when CreateProcessW
// fails.
Child Start(const std::wstring& commandLine, const std::wstring& directory = L"",
            DWORD creationFlags = 0);

// Starts, waits up to timeoutMs and returns the exit code; a child still
// running then is killed and STILL_ACTIVE is returned; 0xFFFFFFFF when it
// could not start.
DWORD RunAndWait(const std::wstring& commandLine, DWORD timeoutMs = 30000,
                 const std::wstring& directory = L"");

// Polls pred every 20 ms until it holds (true) or timeoutMs have passed
// (false): for what another process does a little later.
template <typename Pred>
bool WaitUntil(Pred pred, DWORD timeoutMs = 10000) {
    const DWORD until = GetTickCount() + timeoutMs;
    while (!pred()) {
        if (static_cast<LONG>(until - GetTickCount()) <= 0) return false;
        Sleep(20);
    }
    return true;
}

// True when this program runs under Wine.
bool UnderWine();

// HKCU\Software\Wine\AppDefaults\<exe>: Wine's settings for one program.
std::wstring WineAppDefaultsKey(const std::wstring& exeName);

// Wine reports the Windows version `version` ("winxp", "win10") to the
// program exeName for as long as the object lives.
class ReportedWindowsVersion {
  public:
    ReportedWindowsVersion(const std::wstring& exeName, const std::wstring& version);
    ~ReportedWindowsVersion();
    ReportedWindowsVersion(const ReportedWindowsVersion&) = delete;
    ReportedWindowsVersion& operator=(const ReportedWindowsVersion&) = delete;

  private:
    std::wstring key_;
};

// Winsock 2.2 started for as long as the object lives.
class WinsockUser {
  public:
    WinsockUser();
    ~WinsockUser();
    WinsockUser(const WinsockUser&) = delete;
    WinsockUser& operator=(const WinsockUser&) = delete;
};

// A loopback TCP port that was free a moment ago (bound to port 0, read back
// and closed). Winsock must be started.
int FreeLoopbackPort();

// Quotes one argument for CommandLineToArgvW.
std::wstring QuoteArg(const std::wstring& arg);

std::wstring Widen(const std::string& narrow, UINT codePage = CP_ACP);
std::string Narrow(const std::wstring& wide, UINT codePage = CP_ACP);

// For the benchmarks: the performance counter in milliseconds, and the
// median of a set of timings.
double NowMs();
double Median(std::vector<double> timings);

}  // namespace orvex_test
