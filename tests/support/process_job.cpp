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
    // Under Wine the first window of a desktop that no process holds starts
    // the desktop's own process (explorer.exe /desktop); started by a
    // program in the job it would be in the job, and the job never empty.
    // Asked for here, the desktop is this process's, made outside the job
    // and kept for as long as this process runs.
    GetDesktopWindow();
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

std::string ProcessJob::DescribeRunning() const {
    // Room for the ids of more processes than a test starts.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids = {};
    ids.list.NumberOfAssignedProcesses = 64;
    if (!job_ || !QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &ids,
                                            sizeof ids, nullptr)) {
        return "(no list)";
    }
    std::string text;
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
        const DWORD pid = static_cast<DWORD>(ids.list.ProcessIdList[i]);
        wchar_t name[MAX_PATH] = L"?";
        DWORD size = MAX_PATH;
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (process) QueryFullProcessImageNameW(process.get(), 0, name, &size);
        text += std::to_string(pid) + " " + Narrow(name, CP_UTF8) + "\n";
    }
    return text;
}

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
