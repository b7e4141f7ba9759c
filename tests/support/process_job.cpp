#include "process_job.h"

#include <utility>

namespace orvex_test {

namespace {

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Accounting(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (job != nullptr) {
        QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                  nullptr);
    }
    return info;
}

}  // namespace

ProcessJob::ProcessJob() : job_(CreateJobObjectW(nullptr, nullptr)) {
    if (!job_) return;
    // Nothing a test started outlives it.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

bool ProcessJob::Assign(HANDLE process) {
    return job_ && AssignProcessToJobObject(job_.get(), process) != FALSE;
}

bool ProcessJob::WaitUntilEmpty(DWORD timeoutMs) {
    return WaitUntil([this] { return ActiveProcesses() == 0; }, timeoutMs);
}

DWORD ProcessJob::TotalProcesses() const { return Accounting(job_.get()).TotalProcesses; }

DWORD ProcessJob::ActiveProcesses() const { return Accounting(job_.get()).ActiveProcesses; }

Child StartInJob(ProcessJob& job, const std::wstring& commandLine, const std::wstring& directory) {
    Child child;
    std::wstring buffer = commandLine;
    buffer.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &si, &pi)) {
        return child;
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    if (!job.Assign(process.get())) {
        TerminateProcess(process.get(), 1);
        return child;
    }
    ResumeThread(thread.get());
    child.process = std::move(process);
    child.thread = std::move(thread);
    child.pid = pi.dwProcessId;
    return child;
}

}  // namespace orvex_test
