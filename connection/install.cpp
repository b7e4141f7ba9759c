#include "install.h"

#include <vector>

#include "switches.h"

namespace orvex {

const wchar_t kInstallCompleteEvent[] = L"Global\\VLHOST_INSTALL_COMPLETE_EVENT";
const wchar_t kRestartEvent[] = L"Global\\VLONLINE_REBOOT_EVENT";
const wchar_t kRunOnceKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kRunOnceValue[] = L"Velcast";

namespace {

// SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_INSTALLATION
constexpr DWORD kRestartReason = 2;

class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE h) : h_(h) {}
    ~ScopedHandle() {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

}  // namespace

UTL_String InstallerCommandLine(const UTL_String& installerPath) {
    return UTL_String(installerPath.getWide()) + UTL_String(L" /s /v\"/qn\"");
}

void RunHostInstaller(const UTL_String& commandLine) {
    bool present = false;
    UTL_String path = SwitchValue(commandLine, kInstallPathSwitch, &present);
    // An empty path names no program; the rest of the line would be run.
    if (!present || path.getLength() == 0) return;
    UTL_String line = InstallerCommandLine(path);
    // CreateProcessW may write into its command line.
    std::vector<wchar_t> buffer(line.getWide(), line.getWide() + line.getLength() + 1);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &process)) {
        return;
    }
    ScopedHandle processHandle(process.hProcess);
    ScopedHandle threadHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);  // a failed install does not stop us
}

UTL_String RunOnceCommand(const UTL_String& commandLine) {
    return SwitchValue(commandLine, kRunOnceSwitch);
}

void WriteRunOnceEntry(const UTL_String& command) {
    if (command.getLength() == 0) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunOnceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return;
    }
    UTL_String wide(command.getWide());
    RegSetValueExW(key, kRunOnceValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.getWide()),
                   (wide.getLength() + 1) * sizeof(wchar_t));
    RegCloseKey(key);
}

void SignalInstallComplete() {
    ScopedHandle event(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, TRUE, kInstallCompleteEvent));
    if (event.get() != nullptr) SetEvent(event.get());
}

void WaitForRestartPermission() {
    ScopedHandle event(OpenEventW(SYNCHRONIZE, TRUE, kRestartEvent));
    if (event.get() == nullptr) return;
    if (WaitForSingleObject(event.get(), INFINITE) == WAIT_OBJECT_0) {
        RestartForInstallation(EWX_REBOOT, kRestartReason);
    }
}

bool RestartForInstallation(UINT flags, DWORD reason) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return false;
    }
    ScopedHandle tokenHandle(token);
    TOKEN_PRIVILEGES privileges = {};
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // ERROR_NOT_ALL_ASSIGNED comes with a successful return.
    if (GetLastError() != ERROR_SUCCESS) return false;
    // user32 only for this call; a start that does not restart never loads it.
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) return false;
    using ExitWindowsExFn = BOOL(WINAPI*)(UINT, DWORD);
    auto exitWindows = reinterpret_cast<ExitWindowsExFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "ExitWindowsEx")));
    bool requested = exitWindows != nullptr && exitWindows(flags, reason) != FALSE;
    FreeLibrary(user32);
    return requested;
}

}  // namespace orvex
