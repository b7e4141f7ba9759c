// The loopback listener that the portal client talks to.
//
// createConnection binds a socket on 127.0.0.1 before the portal client is
// started; serveConnection then serves the first acceptable connection until
// it closes. Every receive (of up to 512 bytes) is echoed byte for byte; each
// launch message of the stream starts the native client.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "UTL_String.h"
#include "peer_check.h"

class Options;

constexpr int kReceiveBufferSize = 512;
constexpr int kBindAttempts = 1000;
// serveConnection's result when the portal client it was started for ended
// before it connected.
constexpr int kPortalClientEndedResult = 2;

// "<launch>...</launch>", compared case-sensitively and without trimming.
bool isLaunchMessage(const UTL_String& message);
// The request of a launch message: after the first "?" (or from the start
// when there is none) up to the first "</launch>" after that point.
UTL_String cutLaunchRequest(const UTL_String& message);
// The request's native-client options, one space, then the launcher's own.
UTL_String buildLaunchArguments(const UTL_String& request, Options& launcherOptions);

// Starts Winsock, binds the listening socket on 127.0.0.1 at portText and
// listens on it, so that the port handed on is one a peer can reach. While
// the port is in use (its bind or its listen refused with WSAEADDRINUSE)
// another one is taken from redraw (portText then holds it), up to 1000
// attempts. On success portText holds the decimal
// number of the bound port (the port the system chose for "0"). 0 on
// success; otherwise 1 (WSAStartup), the getaddrinfo error, or -1, with the
// socket layer cleaned up.
int createConnection(UTL_String& portText, int (*redraw)());
// The same with nextRandomPort as the source of redraws.
int createConnection(UTL_String& portText);

// How long the listener waits for a copy of the portal client's program that
// was running already, once the portal client it started ended before
// anybody connected. Started again, a single-instance program hands its
// arguments (the port among them) to the copy that runs and ends at once;
// that copy connects as soon as it has taken them, within a second or so,
// later when it is still starting up itself. A minute leaves room for that
// on a slow computer and bounds the wait for a copy that never connects.
constexpr DWORD kRunningCopyWaitMs = 60000;

// What ends the wait for a connection besides a connection.
struct PortalClientWait {
    HANDLE process;  // the started portal client; null: nothing ends the wait
    // Looked for once it ended; null: none is.
    RunningCopiesLookup runningCopies;
    DWORD runningCopyWaitMs;
};

// Listens, accepts one acceptable connection (rejected peers are closed
// without a reply and the listener goes on), closes the listening socket and
// serves the connection: 0 after the peer closed and the shutdown succeeded,
// 1 on any socket error. When the started portal client ends before anybody
// was served, the listener waits on while a copy of its program (found
// through runningCopies) runs, for at most runningCopyWaitMs; when none runs,
// the last one ends or the time is up, it ends with kPortalClientEndedResult.
// A connection that came before that is served. The socket layer is always
// cleaned up. Exceptions of a launch leave to the caller.
int serveConnection(Options& launcherOptions, const PeerCheck& peerCheck,
                    const PortalClientWait& portalClientWait);
// The same with the system's lookups and the portal client that
// launchDesktopClient started.
int serveConnection(Options& launcherOptions);

// The result of launchNativeClient for a launch message, 0 otherwise.
int handleMessage(UTL_String message, Options& launcherOptions);
