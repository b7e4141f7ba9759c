// Installing and starting the portal client (an Adobe AIR application) and
// starting the native client, with the paths the product's setup leaves in
// the registry.
#pragma once

#include <windows.h>

#include <string>

#include "UTL_String.h"
#include "peer_check.h"

class Options;

constexpr const char kWebstarterWindowClass[] = "WebstarterWindow";

// Below the product folder ("RootPath", which ends in a backslash).
constexpr const char kAirInstallerFile[] =
    "Programs\\AIR_Win_installer_files\\Adobe AIR Installer.exe";
constexpr const char kPortalClientPackageFile[] =
    "Programs\\AIR_Win_installer_files\\Orvex Server-client.air";

struct InstallerCommand {
    std::string installer;
    std::string package;
    std::string parameters;
    // For CreateProcessA: the quoted installer, a space, the parameters.
    // Unquoted, a product folder under "C:\Program Files" would let
    // C:\Program.exe run instead.
    std::string commandLine;
};

// The installer, the package, the installer's parameters and its command line
// for a product folder. Inside the quoted -location the folder loses one
// trailing backslash: a backslash before the closing quote would escape it.
InstallerCommand makeInstallerCommand(const std::string& rootPath);

// The portal client must be started elevated when it registers a host, which
// needs elevation from Windows 6 (Vista) on.
bool wantsElevation(DWORD majorVersion, const std::string& arguments);

// The native client's command line: its quoted path followed by the
// arguments (which begin with a space when there are any).
std::string makeNativeClientCommandLine(const std::string& clientPath,
                                        const std::string& arguments);

// The longest command line that CreateProcess takes, in UTF-16 units, its
// terminator included. Under Wine a longer one is not refused: its length
// wraps, and the program starts with the end of the line cut off.
constexpr size_t kCommandLineLimit = 32767;

// When "register" is set and "config" is not, "config" takes the registry's
// "HostConfig". Read failures are silent.
void applyRegisterConfig(Options& options);

// True when "PortalClient" names a file that opens for reading without
// sharing.
bool isDesktopClientInstalled();

// Runs the AIR installer on the portal client package and waits for it.
void installDesktopClient();

// Starts the portal client with arguments; 1 when it was started, 0
// otherwise. port is not used: it is already among the arguments.
int launchDesktopClient(UTL_String arguments, UTL_String port);

// The portal client process that the last successful launchDesktopClient
// started (process id 0 when there is none or it is not known) and the file
// of its program.
PortalClientRecord startedPortalClient();
// That process, held open until the launcher ends (so that its id names no
// other process meanwhile); null when there is none or it is not known.
HANDLE startedPortalClientProcess();

// Starts "Client" with arguments; 1 when the process was created, 0
// otherwise. The native client is not waited for.
int launchNativeClient(UTL_String arguments);

// Takes the foreground with a hidden window so that the native client, started
// next, may come to the front: Windows lets a process started by the
// foreground process take the foreground. The window stays until the process
// ends, so that Webstarter stays the foreground process while the client
// starts up; the listener handles its messages meanwhile. It is made on the
// first call and serves every later one: a window for each launch would
// leave thousands that every broadcast of another program has to visit.
void BringWindowToFront();
