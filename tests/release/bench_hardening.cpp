// Times each program's start as built here against the same sources built
// with ORVEX_HARDENING=OFF in another build tree, side by side in one run,
// and prints the medians and their ratio:
//   orvex        a browser handshake (framed message in, reply out), whole
//                process, with the stand-in DLLs of its own tree beside it
//   Webstarter   a native-client start, whole process
//   OrvexRdCli   from its start to its visible Save As
//   bench_hardening <bin folder of the unhardened tree> <runs>
// The two builds alternate, in turns that swap which goes first, after one
// warm-up run each.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "test_support.h"

namespace {

namespace drv = rdcli_driver;
using orvex_test::Handle;
using orvex_test::NowMs;
using orvex_test::QuoteArg;

const DWORD kTimeoutMs = 30000;

// How one run of a program is started and when its start is over.
struct StartJob {
    std::wstring commandLine;
    // Standard input from this file (none when empty); standard output goes
    // to NUL then.
    std::wstring input;
    // Prepares the run (not timed).
    std::function<void()> prepare;
    // When given, the start is over once this window of the process is
    // visible (and the job then ends the process its own way); otherwise at
    // the process's end.
    std::function<HWND(DWORD pid)> window;
    std::function<void(HWND)> dismiss;
    // What the run ends with when it did its job.
    DWORD exitCode = 0;
};

Handle OpenInheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return Handle(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Milliseconds of one start; -1 when the program did not start, never
// showed its window or ended with another exit code.
double TimeOneStart(const StartJob& job) {
    if (job.prepare) job.prepare();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    Handle input, output;
    if (!job.input.empty()) {
        input = OpenInheritable(job.input, GENERIC_READ, OPEN_EXISTING);
        output = OpenInheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
        if (!input || !output) return -1;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
    }
    std::wstring line = job.commandLine;
    PROCESS_INFORMATION created = {};
    const double t0 = NowMs();
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, !job.input.empty(), 0, nullptr,
                        nullptr, &startup, &created)) {
        return -1;
    }
    Handle process(created.hProcess);
    Handle thread(created.hThread);
    double elapsed = -1;
    if (!job.window) {
        if (WaitForSingleObject(process.get(), kTimeoutMs) == WAIT_OBJECT_0) elapsed = NowMs() - t0;
    } else {
        HWND shown = nullptr;
        while (shown == nullptr && NowMs() - t0 < kTimeoutMs) {
            shown = job.window(created.dwProcessId);
            if (shown == nullptr && WaitForSingleObject(process.get(), 1) == WAIT_OBJECT_0) break;
        }
        if (shown != nullptr) {
            elapsed = NowMs() - t0;
            job.dismiss(shown);
        }
    }
    DWORD exitCode = STILL_ACTIVE;
    if (WaitForSingleObject(process.get(), kTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
    } else {
        GetExitCodeProcess(process.get(), &exitCode);
    }
    return exitCode == job.exitCode ? elapsed : -1;
}

// Both jobs `runs` times, alternately; false when a run failed.
bool Compare(const char* what, const StartJob& hardened, const StartJob& unhardened, int runs) {
    std::vector<double> times[2];
    const StartJob* jobs[2] = {&hardened, &unhardened};
    bool ok = TimeOneStart(hardened) >= 0 && TimeOneStart(unhardened) >= 0;
    for (int i = 0; i < runs && ok; ++i) {
        for (int k = 0; k < 2 && ok; ++k) {
            const int which = (i + k) % 2;
            const double t = TimeOneStart(*jobs[which]);
            ok = t >= 0;
            times[which].push_back(t);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "%s: a run failed\n", what);
        return false;
    }
    const double a = orvex_test::Median(times[0]);
    const double b = orvex_test::Median(times[1]);
    std::printf(
        "%s: hardened median %.1f ms, unhardened median %.1f ms, ratio %.3f (%d runs each)\n", what,
        a, b, a / b, runs);
    return true;
}

// A browser's frame: the length in four bytes (little-endian), then the
// message.
std::string Framed(const std::string& message) {
    const unsigned n = static_cast<unsigned>(message.size());
    const char length[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                            static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24)};
    return std::string(length, 4) + message;
}

bool SetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
    return RegSetKeyValueW(root, key, name, REG_DWORD, &value, sizeof value) == ERROR_SUCCESS;
}

bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    return RegSetKeyValueW(root, key, name, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

const wchar_t kServerKey[] = L"SOFTWARE\\Orvex\\Orvex Server";
const wchar_t kReceiverName[] = L"RdCliHardening.exe";
const wchar_t kReceiverKey[] = L"Software\\Orvex LLC\\Orvex\\RdCliHardening";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_hardening <unhardened bin folder> <runs>\n");
        return 2;
    }
    std::wstring other = argv[1];
    if (other.back() != L'\\') other += L'\\';
    const std::wstring bins[2] = {orvex_test::BinDir(), other};
    const int runs = _wtoi(argv[2]);
    orvex_test::TempDir dir;
    bool ok = true;

    // orvex answers the handshake and hands the session to its stand-in
    // vsess.dll; both trees have their own beside orvex.
    const std::wstring message = dir / L"message.bin";
    orvex_test::WriteFileBytes(message, Framed("{\"-r -session \\\"bench.example\\\" -user "
                                               "alice\":true}"));
    StartJob orvex[2];
    for (int b = 0; b < 2; ++b) {
        orvex[b].commandLine = QuoteArg(bins[b] + L"orvex.exe") +
                               L" chrome-extension://abcdefghijklmnop/ --parent-window=0";
        orvex[b].input = message;
    }
    ok = Compare("orvex browser handshake, whole process", orvex[0], orvex[1], runs) && ok;

    // Webstarter starts the native client that "Client" names, the same
    // stand-in for both, and ends.
    SetEnvironmentVariableW(L"ORVEX_NATIVE_CLIENT_RECORD", nullptr);
    if (!SetString(HKEY_LOCAL_MACHINE, kServerKey, L"Client",
                   orvex_test::BinPath(L"standin_native_client.exe"))) {
        std::fprintf(stderr, "cannot set the Client value\n");
        return 1;
    }
    StartJob webstarter[2];
    for (int b = 0; b < 2; ++b) {
        webstarter[b].commandLine =
            QuoteArg(bins[b] + L"Webstarter.exe") + L" -h apphost1 -u user -a calc";
        webstarter[b].exitCode = 1;  // the native client was started
    }
    ok = Compare("Webstarter native-client start, whole process", webstarter[0], webstarter[1],
                 runs) &&
         ok;
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kServerKey, L"Client");

    // Each receiver is a copy under one name, in a folder of its own: the
    // settings key, the unmanaged windows and the log are the benchmark's.
    // Cancel deletes the download: each run gets a new one.
    SetDword(HKEY_LOCAL_MACHINE, kReceiverKey, L"LogType", 1);
    SetDword(HKEY_LOCAL_MACHINE, kReceiverKey, L"DocumentAction", 0);
    drv::UseUnmanagedWindows(kReceiverName);
    StartJob receiver[2];
    for (int b = 0; b < 2; ++b) {
        const std::wstring folder = dir / (b == 0 ? L"hardened\\" : L"unhardened\\");
        const std::wstring copy = folder + kReceiverName;
        const std::wstring download = folder + L"bench.doc.orvexsave.tmp";
        if (!CreateDirectoryW(folder.c_str(), nullptr) ||
            !CopyFileW((bins[b] + L"OrvexRdCli.exe").c_str(), copy.c_str(), FALSE)) {
            std::fprintf(stderr, "cannot copy the receiver\n");
            ok = false;
        }
        receiver[b].commandLine = QuoteArg(copy) + L" " + QuoteArg(download);
        receiver[b].prepare = [download] {
            orvex_test::WriteFileBytes(download, "a downloaded document");
        };
        receiver[b].window = [](DWORD pid) {
            return drv::FindProcessWindow(pid, drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
        };
        receiver[b].dismiss = [](HWND saveAs) { drv::PressButton(saveAs, IDCANCEL); };
    }
    ok = ok && Compare("OrvexRdCli start to a visible Save As", receiver[0], receiver[1], runs);
    drv::ForgetUnmanagedWindows(kReceiverName);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kReceiverKey);

    std::fflush(stdout);
    return ok ? 0 : 1;
}
