/*
 * Starts a program with a chosen kind of standard input, captures its standard output and measures
 * how it ended. The public run functions all go through Run, which builds the handles, creates the
 * process, and then has one thread drain the output while a second feeds the input if that is a
 * pipe. The calling thread waits for the process, or serves its debug events, and kills it at the
 * time-out. Both helper threads use Run's locals, so they are joined before the result is
 * returned. The remaining functions build framed input, parse the tab-separated log and prepare
 * folders for a run.
 */
#include "orvex_runner.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace orvex_test {

namespace {

std::string UnescapeField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The text of one OUTPUT_DEBUG_STRING_EVENT, read from the debuggee.
std::string DebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
    // Unicode or empty events give an empty string, which the caller still records, so the list
    // keeps one entry per debug string event.
    if (info.fUnicode || info.nDebugStringLength == 0) return std::string();
    std::string text(info.nDebugStringLength, '\0');
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, &text[0], text.size(), &got)) {
        return std::string();
    }
    text.resize(got);
    return text.substr(0, text.find('\0'));  // the length counts the terminator
}

// Serves the debug events of a process this thread started with
// DEBUG_ONLY_THIS_PROCESS (Windows gives them to that thread alone) until it
// has ended; it is killed once timeoutMs have passed. True when it ended by
// itself.
bool DebugUntilExit(HANDLE process, DWORD timeoutMs, std::vector<std::string>* messages) {
    const DWORD deadline = GetTickCount() + timeoutMs;
    bool killed = false;
    for (;;) {
        // The signed difference keeps the comparison right when the tick count wraps: with a
        // deadline of 5 and a tick count of 0xFFFFFFF0 it is -21, not yet due. This needs
        // timeoutMs below 2^31; INFINITE would count as already past.
        if (!killed && static_cast<LONG>(GetTickCount() - deadline) >= 0) {
            TerminateProcess(process, 0xDEAD);
            killed = true;
        }
        DEBUG_EVENT event = {};
        // The short wait brings the loop back to the deadline check even when the debuggee raises
        // no events. After a kill the loop goes on until the exit event arrives.
        if (!WaitForDebugEvent(&event, 50)) continue;
        DWORD status = DBG_CONTINUE;
        const DWORD code = event.dwDebugEventCode;
        // The file handles in these two events belong to the debugger and would leak if left open.
        // The process and thread handles are closed by the system.
        if (code == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile != nullptr) {
            CloseHandle(event.u.CreateProcessInfo.hFile);
        } else if (code == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != nullptr) {
            CloseHandle(event.u.LoadDll.hFile);
        } else if (code == OUTPUT_DEBUG_STRING_EVENT) {
            // Read before ContinueDebugEvent, while the debuggee is still stopped and the string
            // is still in place.
            messages->push_back(DebugString(process, event.u.DebugString));
        } else if (code == EXCEPTION_DEBUG_EVENT &&
                   event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
            status = DBG_EXCEPTION_NOT_HANDLED;  // the program's own, not the loader's
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (code == EXIT_PROCESS_DEBUG_EVENT) return !killed;
    }
}

// Does the work of all the public run functions. If a checked set-up step or CreateProcessW fails,
// it returns early with started false. bytes and the feed's timing matter according to input: the
// two file kinds use just the bytes, and None uses nothing.
RunResult Run(const std::wstring& exe, const std::wstring& args, Input input, const PipeFeed& given,
              DWORD timeoutMs, const std::wstring& dir, bool debugged = false) {
    // A closed pipe is a pipe closed as soon as the bytes are in it.
    PipeFeed feed = given;
    if (input == Input::ClosedPipe) {
        feed.closeAfterMs = 0;
        input = Input::Pipe;
    }
    RunResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};

    HANDLE outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return result;
    Handle ownOutRead(outRead), childOut(outWrite);
    // The child should inherit the write end alone; the read end stays private to this process.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);

    Handle childIn, ownInWrite;
    TempDir inputDir;
    if (input == Input::File) {
        std::wstring path = inputDir / L"stdin.bin";
        WriteFileBytes(path, feed.bytes);
        childIn.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    } else if (input == Input::FileAtItsEnd) {
        std::wstring path = inputDir / L"stdin.bin";
        // The child inherits this same handle, and with it the file position that the write leaves
        // at the end. The File case opens the file anew after writing, so there reading starts at
        // offset 0.
        childIn.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  &inherit, CREATE_ALWAYS, 0, nullptr));
        DWORD n = 0;
        if (!childIn || !WriteFile(childIn.get(), feed.bytes.data(),
                                   static_cast<DWORD>(feed.bytes.size()), &n, nullptr)) {
            return result;
        }
    } else if (input == Input::Pipe) {
        HANDLE r = nullptr, w = nullptr;
        if (!CreatePipe(&r, &w, &inherit, 0)) return result;
        childIn.reset(r);
        ownInWrite.reset(w);
        // If the child inherited the write end of its own input, closing ours would not give it an
        // end of file.
        SetHandleInformation(w, HANDLE_FLAG_INHERIT, 0);
    } else if (input == Input::MessagePipe) {
        // Process id plus an interlocked counter keeps names distinct between processes and
        // between runs in this one.
        static LONG serial = 0;
        std::wstring name = L"\\\\.\\pipe\\orvex-test-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(InterlockedIncrement(&serial));
        // No security attributes, so this end is not inheritable. The client opened next connects
        // to it directly.
        ownInWrite.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                          1 << 21, 1 << 21, 0, nullptr));
        if (!ownInWrite) return result;
        // FILE_WRITE_ATTRIBUTES is needed for SetNamedPipeHandleState below. A client handle
        // starts in byte read mode, so without that call message bounds would be lost on reading.
        childIn.reset(CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!childIn || !SetNamedPipeHandleState(childIn.get(), &mode, nullptr, nullptr)) {
            return result;
        }
    }

    // Only exe is quoted here; args is appended as given, so the caller quotes its parts.
    // CreateProcessW may write to the buffer, hence the mutable, terminated string.
    std::wstring line = QuoteArg(exe) + L" " + args;
    line.push_back(L'\0');
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = childIn.get();
    si.hStdOutput = childOut.get();
    si.hStdError = nullptr;
    std::wstring folder = dir;
    if (folder.empty()) folder = exe.substr(0, exe.find_last_of(L'\\') + 1);
    PROCESS_INFORMATION pi = {};
    DWORD start = GetTickCount();
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE,
                        debugged ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, folder.c_str(), &si,
                        &pi)) {
        return result;
    }
    result.started = true;
    Handle process(pi.hProcess), thread(pi.hThread);
    // Our copies of the child's ends must go now. With the output's write end still open here the
    // reader would not see the end, and with the input's read end open a blocked write would not
    // fail once the child is gone.
    childIn.reset();
    childOut.reset();

    std::mutex outputLock;
    std::string output;
    HANDLE r = ownOutRead.get();
    // Draining while the child runs keeps it from blocking on a full pipe. The lock is there
    // because the writer thread copies output midway.
    std::thread reader([r, &output, &outputLock] {
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(r, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            std::lock_guard<std::mutex> hold(outputLock);
            output.append(buffer, n);
        }
    });

    // The writer owns the browser's end; a thread of its own, so that a
    // message larger than the pipe's buffer cannot block us.
    std::thread writer;
    if (ownInWrite) {
        HANDLE w = ownInWrite.release();
        HANDLE p = process.get();
        bool message = input == Input::MessagePipe;
        writer = std::thread([w, p, message, &feed, &result, &output, &outputLock] {
            // A message-mode pipe takes each part as one message, an empty
            // one too.
            auto write = [w, message](const std::string& bytes) {
                if (message) {
                    DWORD n = 0;
                    WriteFile(w, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
                    return;
                }
                // Sends large input in pieces: 150000 bytes go as 65536, 65536 and 18928. A failed
                // write, as when the child has closed its end, abandons the rest.
                const size_t kChunk = 65536;
                for (size_t done = 0; done < bytes.size();) {
                    DWORD n = 0;
                    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kChunk));
                    if (!WriteFile(w, bytes.data() + done, chunk, &n, nullptr) || n == 0) return;
                    done += n;
                }
            };
            // Pauses wait on the process instead of sleeping, so they end early when it exits and
            // nothing more is written. A zero writeAfterMs skips the check and writes at once.
            bool ended = feed.writeAfterMs != 0 &&
                         WaitForSingleObject(p, feed.writeAfterMs) == WAIT_OBJECT_0;
            if (!ended) write(feed.bytes);
            for (const PipeFeed::Part& part : feed.later) {
                if (ended || WaitForSingleObject(p, part.afterMs) == WAIT_OBJECT_0) break;
                write(part.bytes);
            }
            if (feed.closeAfterMs == kKeepOpen) {
                // Only now does the browser's end go: orvex must not have
                // waited for it.
                WaitForSingleObject(p, INFINITE);
            } else {
                // Waits again even if the loop above broke off, which sets ended correctly in that
                // case too. The snapshot is taken before CloseHandle, so output that the close
                // provokes is not in it.
                ended = WaitForSingleObject(p, feed.closeAfterMs) == WAIT_OBJECT_0;
                std::lock_guard<std::mutex> hold(outputLock);
                result.endedBeforeClose = ended;
                result.outputBeforeClose = output;
            }
            CloseHandle(w);
        });
    }

    // The debug loop has to run on this thread, the one that created the process. Its answer is
    // mapped to the wait codes so that both ways share the code below.
    DWORD waited =
        debugged ? (DebugUntilExit(process.get(), timeoutMs, &result.debugOutput) ? WAIT_OBJECT_0
                                                                                  : WAIT_TIMEOUT)
                 : WaitForSingleObject(process.get(), timeoutMs);
    result.elapsedMs = GetTickCount() - start;
    if (waited != WAIT_OBJECT_0) {
        // Termination is asynchronous, so the wait lets the exit code settle before it is read.
        TerminateProcess(process.get(), 0xDEAD);
        WaitForSingleObject(process.get(), 5000);
    } else {
        result.finished = true;
    }
    GetExitCodeProcess(process.get(), &result.exitCode);
    // The process has to be ended first: with kKeepOpen the writer waits for it without limit.
    // After both joins output can be read without the lock.
    if (writer.joinable()) writer.join();
    reader.join();
    result.output = output;
    return result;
}

}  // namespace

RunResult RunOrvex(const std::wstring& exe, const std::wstring& args, Input input,
                   const std::string& bytes, DWORD timeoutMs, const std::wstring& dir) {
    // The feed's other members keep their defaults: no initial pause, no later parts, kept open.
    // Run changes the closing time for ClosedPipe.
    return Run(exe, args, input, PipeFeed{bytes}, timeoutMs, dir);
}

RunResult RunOrvex(const std::wstring& exe, const std::wstring& args, const PipeFeed& feed,
                   DWORD timeoutMs, const std::wstring& dir) {
    return Run(exe, args, Input::Pipe, feed, timeoutMs, dir);
}

RunResult RunOrvex(const std::wstring& exe, const std::wstring& args, Input input,
                   const PipeFeed& feed, DWORD timeoutMs) {
    return Run(exe, args, input, feed, timeoutMs, L"");
}

RunResult RunOrvexDebugged(const std::wstring& exe, const std::wstring& args, Input input,
                           const PipeFeed& feed, DWORD timeoutMs, const std::wstring& dir) {
    return Run(exe, args, input, feed, timeoutMs, dir, true);
}

std::string Framed(const std::string& body) {
    uint32_t n = static_cast<uint32_t>(body.size());
    std::string framed;
    // Lowest byte first: a body of 300 bytes (0x12C) gets the prefix 2C 01 00 00, and an empty
    // body four zero bytes.
    for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return framed + body;
}

// Splits on raw newlines and tabs first and unescapes afterwards, so an escaped tab or newline
// stays inside its field. A final newline adds no record; an empty line gives a record with one
// empty field.
std::vector<Record> ReadRecords(const std::wstring& path) {
    std::vector<Record> records;
    std::string text = ReadFileBytes(path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        Record record;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            // At the last field tab is npos, and substr cuts the oversized count down to the rest
            // of the line.
            record.push_back(UnescapeField(line.substr(start, tab - start)));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        records.push_back(record);
        pos = end + 1;
    }
    return records;
}

std::vector<Record> RecordsNamed(const std::vector<Record>& records, const std::string& name) {
    std::vector<Record> out;
    for (const Record& r : records) {
        if (!r.empty() && r[0] == name) out.push_back(r);
    }
    return out;
}

OrvexCopy::OrvexCopy(bool withResources, bool withMarker) {
    for (const wchar_t* name : {L"orvex.exe", L"vsess.dll", L"vkeys.dll"}) {
        CopyFileW(BinPath(name).c_str(), (dir_ / name).c_str(), FALSE);
    }
    if (withResources) {
        // Both variants are copied under the same name, so the program's folder looks alike and
        // just the library's content differs.
        std::wstring source =
            withMarker ? BinPath(L"vsessres.dll") : BinPath(L"vsessres-nomarker\\vsessres.dll");
        CopyFileW(source.c_str(), (dir_ / L"vsessres.dll").c_str(), FALSE);
    }
    exe_ = dir_ / L"orvex.exe";
}

// The members initialise in their declared order, dir_, path_, env_, and each needs the one before
// it; reordering them in the class would break this. Processes started while the object lives
// inherit the variable.
StandinLog::StandinLog()
    : path_(dir_ / L"standins.log"), env_(L"ORVEX_STANDIN_LOG", path_.c_str()) {}

}  // namespace orvex_test
