#include "process_job.h"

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
    // Suspended, it has started nothing yet that could escape the job.
    Child child = Start(commandLine, directory, CREATE_SUSPENDED);
    if (!child.process) return child;
    if (!job.Assign(child.process.get())) {
        TerminateProcess(child.process.get(), 1);
        return Child();
    }
    ResumeThread(child.thread.get());
    return child;
}

}  // namespace orvex_test
