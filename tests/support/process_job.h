// A job object that holds a started program and every program it starts in
// turn (a process created by a process of a job is in the job too), so that
// a test can wait for the end of all of them and only then count what was
// started: a start that would come late can only come from a process that
// still runs, so none is missed.
#pragma once

#include <windows.h>

#include <string>

#include "test_support.h"

namespace orvex_test {

class ProcessJob {
  public:
    // An empty job. Whatever still runs in it is ended when it is destroyed.
    ProcessJob();
    ~ProcessJob() = default;
    ProcessJob(const ProcessJob&) = delete;
    ProcessJob& operator=(const ProcessJob&) = delete;

    // False when the job could not be made.
    explicit operator bool() const { return static_cast<bool>(job_); }

    // Adds a process, best one created suspended so that it has started
    // nothing yet. False when it could not be added.
    bool Assign(HANDLE process);

    // Waits until no process of the job runs any more; false when some still
    // run after timeoutMs.
    bool WaitUntilEmpty(DWORD timeoutMs);

    // The processes that have been in the job: those assigned and all they
    // started, whether they still run or not.
    DWORD TotalProcesses() const;
    // Those of them that still run.
    DWORD ActiveProcesses() const;
    // Their ids and program files, one a line, for a failure message.
    std::string DescribeRunning() const;

  private:
    Handle job_;
};

// Starts commandLine (a whole command line, program first) as Start() does,
// but inside job: created suspended, added to the job, then let run. Empty
// process handle when it could not be started or added (it is then ended).
Child StartInJob(ProcessJob& job, const std::wstring& commandLine,
                 const std::wstring& directory = L"");

}  // namespace orvex_test
