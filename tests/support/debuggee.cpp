#include "debuggee.h"

#include "process_job.h"

namespace orvex_test {

Debuggee::Debuggee(const std::wstring& commandLine, DWORD timeoutMs, ProcessJob* job)
    : commandLine_(commandLine), deadline_(GetTickCount() + timeoutMs), job_(job) {
    InitializeCriticalSection(&lock_);
    changed_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    thread_.reset(CreateThread(nullptr, 0, &Debuggee::ThreadMain, this, 0, nullptr));
}

Debuggee::~Debuggee() {
    if (thread_) {
        Kill();
        WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }
    changed_.reset();
    DeleteCriticalSection(&lock_);
}

void Debuggee::Kill() { InterlockedExchange(&killRequested_, 1); }

DWORD WINAPI Debuggee::ThreadMain(void* self) {
    static_cast<Debuggee*>(self)->Loop();
    return 0;
}

void Debuggee::Loop() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring mutableLine = commandLine_;
    const DWORD flags = DEBUG_ONLY_THIS_PROCESS | (job_ != nullptr ? CREATE_SUSPENDED : 0);
    bool started = CreateProcessW(nullptr, &mutableLine[0], nullptr, nullptr, FALSE, flags, nullptr,
                                  nullptr, &startup, &process) != FALSE;
    if (started && job_ != nullptr) {
        // Suspended, it has started nothing yet that could escape the job.
        started = job_->Assign(process.hProcess);
        if (started) {
            ResumeThread(process.hThread);
        } else {
            TerminateProcess(process.hProcess, 0xDEAD);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    if (!started) {
        EnterCriticalSection(&lock_);
        done_ = true;
        LeaveCriticalSection(&lock_);
        SetEvent(changed_.get());
        return;
    }
    EnterCriticalSection(&lock_);
    result_.started = true;
    processId_ = process.dwProcessId;
    LeaveCriticalSection(&lock_);

    bool terminated = false;
    for (;;) {
        if (!terminated &&
            (killRequested_ != 0 || static_cast<LONG>(GetTickCount() - deadline_) >= 0)) {
            TerminateProcess(process.hProcess, 0xDEAD);
            terminated = true;
            EnterCriticalSection(&lock_);
            result_.timedOut = killRequested_ == 0;
            LeaveCriticalSection(&lock_);
        }
        DEBUG_EVENT event = {};
        if (!WaitForDebugEvent(&event, 50)) continue;
        DWORD continueStatus = DBG_CONTINUE;
        bool exited = false;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case OUTPUT_DEBUG_STRING_EVENT: {
                const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
                std::string text;
                if (!info.fUnicode && info.nDebugStringLength > 0) {
                    std::vector<char> buffer(info.nDebugStringLength);
                    SIZE_T got = 0;
                    if (ReadProcessMemory(process.hProcess, info.lpDebugStringData, buffer.data(),
                                          buffer.size(), &got)) {
                        text.assign(buffer.data(), got);
                        // The length counts the terminator.
                        size_t end = text.find('\0');
                        if (end != std::string::npos) text.resize(end);
                    }
                }
                EnterCriticalSection(&lock_);
                result_.messages.push_back(text);
                LeaveCriticalSection(&lock_);
                SetEvent(changed_.get());
                break;
            }
            case EXCEPTION_DEBUG_EVENT:
                // The loader's first breakpoint is ours to continue; every other
                // exception belongs to the program.
                if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                    continueStatus = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                EnterCriticalSection(&lock_);
                result_.exitCode = event.u.ExitProcess.dwExitCode;
                LeaveCriticalSection(&lock_);
                exited = true;
                break;
            default:
                break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continueStatus);
        if (exited) break;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EnterCriticalSection(&lock_);
    done_ = true;
    LeaveCriticalSection(&lock_);
    SetEvent(changed_.get());
}

DWORD Debuggee::ProcessId() {
    EnterCriticalSection(&lock_);
    DWORD id = processId_;
    LeaveCriticalSection(&lock_);
    return id;
}

bool Debuggee::Done() {
    EnterCriticalSection(&lock_);
    bool done = done_;
    LeaveCriticalSection(&lock_);
    return done;
}

std::string Debuggee::WaitForMessage(const std::string& prefix, DWORD timeoutMs) {
    DWORD until = GetTickCount() + timeoutMs;
    for (;;) {
        EnterCriticalSection(&lock_);
        for (const std::string& m : result_.messages) {
            if (m.compare(0, prefix.size(), prefix) == 0) {
                std::string found = m;
                LeaveCriticalSection(&lock_);
                return found;
            }
        }
        bool done = done_;
        LeaveCriticalSection(&lock_);
        LONG left = static_cast<LONG>(until - GetTickCount());
        if (done || left <= 0) return {};
        WaitForSingleObject(changed_.get(), static_cast<DWORD>(left));
    }
}

DebuggeeResult Debuggee::Finish() {
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    return result_;
}

DebuggeeResult RunDebuggee(const std::wstring& commandLine, DWORD timeoutMs, ProcessJob* job) {
    Debuggee debuggee(commandLine, timeoutMs, job);
    return debuggee.Finish();
}

}  // namespace orvex_test
