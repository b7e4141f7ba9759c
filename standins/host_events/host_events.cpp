// Stand-in for the product's setup side of a host installation: creates the
// completion and restart events, waits until orvex signals completion, then
// gives the restart permission.
//
//   host_events [--ready FILE] [--check FILE] [--no-restart] [--timeout MS]
//               [--linger MS]
//
// --ready: written once both events exist (start orvex after that).
// --check: recorded as present or missing at the moment of completion.
// --no-restart: do not create (nor signal) the restart event.
// --linger: keep the events open this long after signalling (default 3000),
//           so that orvex still finds the restart event.
// Records into ORVEX_STANDIN_LOG; exit code 0, or 2 when completion never
// came within --timeout (default 60000).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "standin_record.h"

namespace {

const wchar_t kCompleteEvent[] = L"Global\\VLHOST_INSTALL_COMPLETE_EVENT";
const wchar_t kRestartEvent[] = L"Global\\VLONLINE_REBOOT_EVENT";

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring ready, check;
    bool restart = true;
    DWORD timeout = 60000, linger = 3000;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == L"--ready" && hasValue)
            ready = argv[++i];
        else if (a == L"--check" && hasValue)
            check = argv[++i];
        else if (a == L"--no-restart")
            restart = false;
        else if (a == L"--timeout" && hasValue)
            timeout = std::wcstoul(argv[++i], nullptr, 10);
        else if (a == L"--linger" && hasValue)
            linger = std::wcstoul(argv[++i], nullptr, 10);
    }
    HANDLE complete = CreateEventW(nullptr, TRUE, FALSE, kCompleteEvent);
    HANDLE reboot = restart ? CreateEventW(nullptr, TRUE, FALSE, kRestartEvent) : nullptr;
    if (complete == nullptr || (restart && reboot == nullptr)) return 3;
    if (!ready.empty()) {
        HANDLE f = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    const char* readyRecord[] = {"host_events", "ready"};
    standin::Record(readyRecord, 2);
    if (WaitForSingleObject(complete, timeout) != WAIT_OBJECT_0) {
        const char* timeoutRecord[] = {"host_events", "timeout"};
        standin::Record(timeoutRecord, 2);
        return 2;
    }
    const char* state[] = {
        "host_events", "complete",
        GetFileAttributesW(check.c_str()) == INVALID_FILE_ATTRIBUTES ? "missing" : "present"};
    standin::Record(state, check.empty() ? 2 : 3);
    if (reboot != nullptr) {
        SetEvent(reboot);
        const char* restartRecord[] = {"host_events", "restart signalled"};
        standin::Record(restartRecord, 2);
        Sleep(linger);
        CloseHandle(reboot);
    }
    CloseHandle(complete);
    LocalFree(argv);
    return 0;
}
