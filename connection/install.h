// Install mode around the host record: the silent host installer, the host
// key, the one-time logon command, and the two events shared with the
// product's setup (completion out, restart permission in).
#pragma once

#include <windows.h>

#include "UTL_String.h"

namespace orvex {

extern const wchar_t kInstallCompleteEvent[];  // "Global\VLHOST_INSTALL_COMPLETE_EVENT"
extern const wchar_t kRestartEvent[];          // "Global\VLONLINE_REBOOT_EVENT"
extern const wchar_t kRunOnceKey[];            // HKCU ...\CurrentVersion\RunOnce
extern const wchar_t kRunOnceValue[];          // "Velcast"

// The installer path followed by the silent switches: path /s /v"/qn" (the
// path is not quoted).
UTL_String InstallerCommandLine(const UTL_String& installerPath);

// Runs the -installpath installer, if the line names one, and waits for it;
// its exit code does not matter.
void RunHostInstaller(const UTL_String& commandLine);

// The -runonce command: between the quote after the switch and the next
// quote. Empty when there is none.
UTL_String RunOnceCommand(const UTL_String& commandLine);

// HKCU RunOnce "Velcast" = command, when the command is not empty.
void WriteRunOnceEntry(const UTL_String& command);

// Signals the completion event when someone created it.
void SignalInstallComplete();

// When the restart event exists: waits for it without a time-out and then
// restarts the machine.
void WaitForRestartPermission();

// Enables SeShutdownPrivilege and calls ExitWindowsEx(flags, reason); false
// when the privilege cannot be enabled.
bool RestartForInstallation(UINT flags, DWORD reason);

}  // namespace orvex
