#include "install.h"

#include <vector>

#include "debug_output.h"
#include "last_error.h"
#include "switches.h"
#include "unique_resource.h"

namespace orvex {

const wchar_t kInstallCompleteEvent[] = L"Global\\VLHOST_INSTALL_COMPLETE_EVENT";
const wchar_t kRestartEvent[] = L"Global\\VLONLINE_REBOOT_EVENT";
const wchar_t kRunOnceKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kRunOnceValue[] = L"Velcast";

namespace {

// SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_INSTALLATION
constexpr DWORD kRestartReason = 2;
const char kShutdownPrivilege[] = "SeShutdownPrivilege";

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
    DWORD error = 0;
    if (!win32::CallWithLastError(error, [&] {
            return CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE,
                                  NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process);
        })) {
        win32::DebugOutput("runHostInstaller", "Failed to create the process: GLE=%lu - %s", error,
                           line.getNarrow());
        return;
    }
    win32::UniqueHandle processHandle(process.hProcess);
    win32::UniqueHandle threadHandle(process.hThread);
    if (win32::CallWithLastError(error, [&] {
            return WaitForSingleObject(process.hProcess, INFINITE);
        }) != WAIT_OBJECT_0) {
        win32::DebugOutput("runHostInstaller", "Failed to wait for the process: GLE=%lu - %s",
                           error, line.getNarrow());
        return;
    }
    // A failed install does not stop us.
    DWORD exitCode = 0;
    if (!win32::CallWithLastError(
            error, [&] { return GetExitCodeProcess(process.hProcess, &exitCode); })) {
        win32::DebugOutput("runHostInstaller", "Failed to read the exit code: GLE=%lu - %s", error,
                           line.getNarrow());
    } else if (exitCode != 0) {
        win32::DebugOutput("runHostInstaller", "The installer ended with exit code %lu - %s",
                           exitCode, line.getNarrow());
    }
}

UTL_String RunOnceCommand(const UTL_String& commandLine) {
    return SwitchValue(commandLine, kRunOnceSwitch);
}

void WriteRunOnceEntry(const UTL_String& command) {
    if (command.getLength() == 0) return;
    win32::UniqueRegKey key;
    LONG opened =
        RegCreateKeyExW(HKEY_CURRENT_USER, kRunOnceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, key.out(), nullptr);
    if (opened != ERROR_SUCCESS) {
        win32::DebugOutput("writeRunOnceEntry", "Failed to open registry key: GLE=%ld - HKCU\\%s",
                           opened, UTL_String(kRunOnceKey).getNarrow());
        return;
    }
    UTL_String wide(command.getWide());
    LONG set = RegSetValueExW(key.get(), kRunOnceValue, 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(wide.getWide()),
                              (wide.getLength() + 1) * sizeof(wchar_t));
    key.reset();
    if (set != ERROR_SUCCESS) {
        win32::DebugOutput(
            "writeRunOnceEntry", "Failed to set registry value: GLE=%ld - HKCU\\%s\\%s", set,
            UTL_String(kRunOnceKey).getNarrow(), UTL_String(kRunOnceValue).getNarrow());
    }
}

void SignalInstallComplete() {
    DWORD error = 0;
    win32::UniqueHandle event(win32::CallWithLastError(error, [] {
        return OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, TRUE, kInstallCompleteEvent);
    }));
    if (event.get() == nullptr) {
        // Nobody created it: nobody waits for the host file.
        win32::DebugOutput("signalInstallComplete", "Failed to open the event: GLE=%lu - %s", error,
                           UTL_String(kInstallCompleteEvent).getNarrow());
    } else if (!win32::CallWithLastError(error, [&] { return SetEvent(event.get()); })) {
        win32::DebugOutput("signalInstallComplete", "Failed to signal the event: GLE=%lu - %s",
                           error, UTL_String(kInstallCompleteEvent).getNarrow());
    }
}

void WaitForRestartPermission() {
    DWORD error = 0;
    win32::UniqueHandle event(win32::CallWithLastError(
        error, [] { return OpenEventW(SYNCHRONIZE, TRUE, kRestartEvent); }));
    if (event.get() == nullptr) {
        // Nobody created it: no restart is wanted.
        win32::DebugOutput("waitForRestartPermission", "Failed to open the event: GLE=%lu - %s",
                           error, UTL_String(kRestartEvent).getNarrow());
        return;
    }
    if (win32::CallWithLastError(
            error, [&] { return WaitForSingleObject(event.get(), INFINITE); }) != WAIT_OBJECT_0) {
        win32::DebugOutput("waitForRestartPermission", "Failed to wait for the event: GLE=%lu - %s",
                           error, UTL_String(kRestartEvent).getNarrow());
        return;
    }
    RestartForInstallation(EWX_REBOOT, kRestartReason);
}

bool RestartForInstallation(UINT flags, DWORD reason) {
    win32::UniqueHandle token;
    DWORD error = 0;
    if (!win32::CallWithLastError(error, [&] {
            return OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                    token.out());
        })) {
        win32::DebugOutput("restartForInstallation", "Failed to open the process token: GLE=%lu",
                           error);
        return false;
    }
    TOKEN_PRIVILEGES privileges = {};
    if (!win32::CallWithLastError(error, [&] {
            return LookupPrivilegeValueA(nullptr, kShutdownPrivilege,
                                         &privileges.Privileges[0].Luid);
        })) {
        win32::DebugOutput("restartForInstallation",
                           "Failed to look up the privilege: GLE=%lu - %s", error,
                           kShutdownPrivilege);
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // ERROR_NOT_ALL_ASSIGNED comes with a successful return.
    win32::CallWithLastError(error, [&] {
        return AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    });
    if (error != ERROR_SUCCESS) {
        win32::DebugOutput("restartForInstallation", "Failed to enable the privilege: GLE=%lu - %s",
                           error, kShutdownPrivilege);
        return false;
    }
    // user32 only for this call; a start that does not restart never loads it.
    win32::UniqueModule user32(
        win32::CallWithLastError(error, [] { return LoadLibraryW(L"user32.dll"); }));
    if (!user32) {
        win32::DebugOutput("restartForInstallation",
                           "Failed to load the library: GLE=%lu - user32.dll", error);
        return false;
    }
    using ExitWindowsExFn = BOOL(WINAPI*)(UINT, DWORD);
    auto exitWindows =
        reinterpret_cast<ExitWindowsExFn>(reinterpret_cast<void*>(win32::CallWithLastError(
            error, [&] { return GetProcAddress(user32.get(), "ExitWindowsEx"); })));
    bool requested = exitWindows != nullptr && win32::CallWithLastError(error, [&] {
                                                   return exitWindows(flags, reason);
                                               }) != FALSE;
    if (!requested) {
        win32::DebugOutput("restartForInstallation", "ExitWindowsEx failed: GLE=%lu", error);
    }
    return requested;
}

}  // namespace orvex
