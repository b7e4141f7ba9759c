#include "listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <utility>

#include "client_start.h"
#include "debug_log.h"
#include "launch_stream.h"
#include "options.h"
#include "random_port.h"
#include "unique_socket.h"

namespace {

// Bound by createConnection, closed by serveConnection once a peer is
// accepted (or on failure): one listener per process.
win32::UniqueSocket g_listenSocket;

const char kLaunchOpen[] = "<launch>";
const char kLaunchClose[] = "</launch>";

// Closes the served connection and cleans Winsock up on every way out of
// serveConnection, exceptions of a launch included.
class ServedConnection {
  public:
    ServedConnection() = default;
    ~ServedConnection() {
        socket_.reset();
        g_listenSocket.reset();
        WSACleanup();
    }
    ServedConnection(const ServedConnection&) = delete;
    ServedConnection& operator=(const ServedConnection&) = delete;
    void adopt(win32::UniqueSocket s) { socket_ = std::move(s); }
    SOCKET get() const { return socket_.get(); }

  private:
    win32::UniqueSocket socket_;
};

PeerDecision checkPeer(SOCKET client, const PeerCheck& peerCheck, DWORD& ownerProcessId) {
    if (peerCheck.lookup == nullptr) return PeerDecision::Serve;
    sockaddr_in peer = {};
    sockaddr_in local = {};
    int peerSize = sizeof peer;
    int localSize = sizeof local;
    if (getpeername(client, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        getsockname(client, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
        return PeerDecision::Serve;  // the owner cannot be told
    }
    PeerOwner owner;
    try {
        owner = peerCheck.lookup(peer, local);
        ownerProcessId = owner.processId;
        return decidePeer(owner, peerCheck.portalClientProcessId, peerCheck.parentOf);
    } catch (...) {
        return PeerDecision::Serve;  // out of memory while reading the tables: cannot be told
    }
}

// Waits for the sockets while handling the messages of this thread's windows.
// The hidden window that takes the foreground before a native-client start
// lives on this thread for the rest of the run: were its messages left
// waiting, every broadcast SendMessage of any other program (installers and
// the control panel send WM_SETTINGCHANGE) would wait for Webstarter to end,
// and so would another program's SetForegroundWindow. Receives and sends are
// overlapped, so that their results and errors (WSAECONNRESET after a reset)
// are those of the blocking calls; accept waits for FD_ACCEPT.
class SocketWaiter {
  public:
    // Auto-reset: an operation that completed at once may leave the event
    // set, and the next wait then checks its own operation again.
    SocketWaiter() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    // Without an event every call below blocks as the plain call does.

    // The next connection. While none has come, the wait also ends when
    // process (unless null) ends: then INVALID_SOCKET with processEnded set.
    SOCKET accept(SOCKET listener, HANDLE process, bool& processEnded) {
        processEnded = false;
        if (event_.get() == nullptr || WSAEventSelect(listener, event_.get(), FD_ACCEPT) != 0) {
            return ::accept(listener, nullptr, nullptr);
        }
        for (;;) {
            SOCKET client = acceptPending(listener);
            if (client != INVALID_SOCKET || WSAGetLastError() != WSAEWOULDBLOCK) return client;
            switch (waitForEvent(process)) {
                case Woken::Event:
                    break;
                case Woken::Process:
                    // A connection made just before the end is served.
                    client = acceptPending(listener);
                    processEnded = client == INVALID_SOCKET && WSAGetLastError() == WSAEWOULDBLOCK;
                    return client;
                case Woken::Failed:
                    return INVALID_SOCKET;
            }
        }
    }

    // recv's result.
    int receive(SOCKET s, char* buffer, int size) {
        if (event_.get() == nullptr) return recv(s, buffer, size, 0);
        WSABUF part = {static_cast<ULONG>(size), buffer};
        WSAOVERLAPPED overlapped = {};
        overlapped.hEvent = event_.get();
        DWORD flags = 0;
        if (WSARecv(s, &part, 1, nullptr, &flags, &overlapped, nullptr) != 0 &&
            WSAGetLastError() != WSA_IO_PENDING) {
            return SOCKET_ERROR;
        }
        return finish(s, overlapped);
    }

    // All n bytes, or SOCKET_ERROR.
    int sendAll(SOCKET s, const char* data, int n) {
        int sent = 0;
        while (sent < n) {
            int r = event_.get() == nullptr ? send(s, data + sent, n - sent, 0)
                                            : sendOverlapped(s, data + sent, n - sent);
            if (r == SOCKET_ERROR) return SOCKET_ERROR;
            sent += r;
        }
        return sent;
    }

  private:
    enum class Woken { Event, Process, Failed };

    // A connection waiting in the backlog, as a blocking socket; else
    // INVALID_SOCKET (WSAEWOULDBLOCK when none is waiting).
    static SOCKET acceptPending(SOCKET listener) {
        SOCKET client = ::accept(listener, nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            // It inherits the listener's event selection and with it the
            // non-blocking mode.
            WSAEventSelect(client, nullptr, 0);
            u_long nonBlocking = 0;
            ioctlsocket(client, FIONBIO, &nonBlocking);
        }
        return client;
    }

    int sendOverlapped(SOCKET s, const char* data, int n) {
        WSABUF part = {static_cast<ULONG>(n), const_cast<char*>(data)};
        WSAOVERLAPPED overlapped = {};
        overlapped.hEvent = event_.get();
        if (WSASend(s, &part, 1, nullptr, 0, &overlapped, nullptr) != 0 &&
            WSAGetLastError() != WSA_IO_PENDING) {
            return SOCKET_ERROR;
        }
        return finish(s, overlapped);
    }

    // The transferred count of the operation, or SOCKET_ERROR with its error.
    int finish(SOCKET s, WSAOVERLAPPED& overlapped) {
        DWORD count = 0;
        DWORD flags = 0;
        for (;;) {
            if (WSAGetOverlappedResult(s, &overlapped, &count, FALSE, &flags)) {
                return static_cast<int>(count);
            }
            if (WSAGetLastError() != WSA_IO_INCOMPLETE) return SOCKET_ERROR;
            if (waitForEvent(nullptr) != Woken::Event) {
                // The buffer and the OVERLAPPED must outlive the operation.
                CancelIo(reinterpret_cast<HANDLE>(s));
                WSAGetOverlappedResult(s, &overlapped, &count, TRUE, &flags);
                return SOCKET_ERROR;
            }
        }
    }

    // Until the event is set or process (unless null) has ended. The event
    // comes first: when both are signalled, the socket's news is handled.
    Woken waitForEvent(HANDLE process) {
        HANDLE handles[2] = {event_.get(), process};
        const DWORD count = process != nullptr ? 2 : 1;
        for (;;) {
            DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_ALLINPUT,
                                                      MWMO_INPUTAVAILABLE);
            if (woken == WAIT_OBJECT_0) return Woken::Event;
            if (count == 2 && woken == WAIT_OBJECT_0 + 1) return Woken::Process;
            if (woken != WAIT_OBJECT_0 + count) return Woken::Failed;
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        }
    }

    win32::UniqueHandle event_;
};

}  // namespace

bool isLaunchMessage(const UTL_String& message) {
    return message.startsWith(UTL_String(kLaunchOpen)) &&
           message.endsWith(UTL_String(kLaunchClose));
}

UTL_String cutLaunchRequest(const UTL_String& message) {
    uint32_t question = message.find('?', 0);
    uint32_t start = question == UTL_String::NOT_FOUND ? 0 : question + 1;
    uint32_t end = message.find(UTL_String(kLaunchClose), start);
    uint32_t count = end == UTL_String::NOT_FOUND ? UTL_String::NOT_FOUND : end - start;
    return message.substring(start, count);
}

UTL_String buildLaunchArguments(const UTL_String& request, Options& launcherOptions) {
    ClientOptions requestOptions(request);
    return requestOptions.buildCommandLine(TARGET_NATIVE_CLIENT, true) + UTL_String(" ") +
           launcherOptions.buildCommandLine(TARGET_NATIVE_CLIENT, true);
}

int createConnection(UTL_String& portText, int (*redraw)()) {
    WSADATA data;
    int started = WSAStartup(MAKEWORD(2, 2), &data);
    if (started != 0) {
        debugLog("createConnection: WSAStartup failed: %d\n", started);
        return 1;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;

    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        addrinfo* result = nullptr;
        int resolved = getaddrinfo("127.0.0.1", portText.getNarrow(), &hints, &result);
        if (resolved != 0) {
            debugLog("createConnection: getaddrinfo failed: port = %s, %d\n", portText.getNarrow(),
                     resolved);
            WSACleanup();
            return resolved;
        }
        win32::UniqueSocket s(socket(result->ai_family, result->ai_socktype, result->ai_protocol));
        if (!s) {
            debugLog("createConnection: socket failed: %ld\n",
                     static_cast<long>(WSAGetLastError()));
            freeaddrinfo(result);
            WSACleanup();
            return -1;
        }
        if (bind(s.get(), result->ai_addr, static_cast<int>(result->ai_addrlen)) == 0) {
            freeaddrinfo(result);
            g_listenSocket = std::move(s);
            // The port as bound: port 0 (and a service name) name it only
            // indirectly, and the portal client needs the number.
            sockaddr_in bound = {};
            int size = sizeof bound;
            if (getsockname(g_listenSocket.get(), reinterpret_cast<sockaddr*>(&bound), &size) ==
                0) {
                portText = UTL_String(static_cast<int>(ntohs(bound.sin_port)));
            }
            return 0;
        }
        int error = WSAGetLastError();
        debugLog("createConnection: bind failed on port %s: %d\n", portText.getNarrow(), error);
        freeaddrinfo(result);
        s.reset();
        if (error != WSAEADDRINUSE) {
            WSACleanup();
            return -1;
        }
        portText = UTL_String(redraw());
    }
    WSACleanup();
    return -1;
}

int createConnection(UTL_String& portText) { return createConnection(portText, &nextRandomPort); }

int serveConnection(Options& launcherOptions, const PeerCheck& peerCheck,
                    HANDLE portalClientProcess) {
    ServedConnection connection;
    if (listen(g_listenSocket.get(), SOMAXCONN) == SOCKET_ERROR) {
        debugLog("createConnection: listen failed: %d\n", WSAGetLastError());
        return 1;
    }
    SocketWaiter waiter;
    for (;;) {
        bool portalClientEnded = false;
        win32::UniqueSocket client(
            waiter.accept(g_listenSocket.get(), portalClientProcess, portalClientEnded));
        if (portalClientEnded) {
            // Nobody else is to be served in its place: whoever connected
            // later would get the native-client options of this command line.
            DWORD exitCode = 0;
            GetExitCodeProcess(portalClientProcess, &exitCode);
            debugLog("createConnection: The Vezuva Riruvu ended before it connected: %lu\n",
                     static_cast<unsigned long>(exitCode));
            return kPortalClientEndedResult;
        }
        if (!client) {
            debugLog("createConnection: accept failed: %d\n", WSAGetLastError());
            return 1;
        }
        DWORD ownerProcessId = 0;
        PeerDecision decision = checkPeer(client.get(), peerCheck, ownerProcessId);
        if (decision == PeerDecision::Serve) {
            connection.adopt(std::move(client));
            break;
        }
        if (decision == PeerDecision::RejectOtherUser) {
            debugLog("createConnection: Rejected a connection from another user's process %lu\n",
                     static_cast<unsigned long>(ownerProcessId));
        } else {
            debugLog(
                "createConnection: Rejected a connection from process %lu, which the Vezuva "
                "Riruvu did not start\n",
                static_cast<unsigned long>(ownerProcessId));
        }
    }
    // A second connection is refused, not left waiting in the backlog.
    g_listenSocket.reset();

    LaunchStream stream;
    // One byte more than a receive can fill, so the received text always
    // ends inside the buffer.
    char buffer[kReceiveBufferSize + 1];
    for (;;) {
        int n = waiter.receive(connection.get(), buffer, kReceiveBufferSize);
        if (n > 0) {
            buffer[n] = '\0';
            debugLog("createConnection: Bytes received: %d - Data: %s\n", n, buffer);
            LaunchStream::Taken taken = stream.take(buffer, static_cast<size_t>(n));
            for (size_t i = 0; i < taken.dropped; ++i) {
                debugLog("createConnection: Dropped a launch message longer than %u bytes\n",
                         static_cast<unsigned>(kLaunchMessageLimit));
            }
            for (const std::string& launch : taken.launches) {
                // A narrow text ends at a zero byte: a launch message that
                // holds one is not the text it would be read as.
                if (launch.find('\0') == std::string::npos) {
                    handleMessage(UTL_String(launch.c_str()), launcherOptions);
                }
            }
            int sent = waiter.sendAll(connection.get(), buffer, n);
            if (sent == SOCKET_ERROR) {
                debugLog("createConnection: send failed: %d\n", WSAGetLastError());
                return 1;
            }
            debugLog("createConnection: Bytes sent: %d\n", sent);
        } else if (n == 0) {
            debugLog("createConnection: Connection closing...\n");
            if (shutdown(connection.get(), SD_SEND) == SOCKET_ERROR) {
                debugLog("createConnection: shutdown failed: %d\n", WSAGetLastError());
                return 1;
            }
            return 0;
        } else {
            debugLog("createConnection: recv failed: %d\n", WSAGetLastError());
            return 1;
        }
    }
}

int serveConnection(Options& launcherOptions) {
    return serveConnection(
        launcherOptions,
        PeerCheck{&lookupPeerOwner, &parentProcessOf, startedPortalClientProcessId()},
        startedPortalClientProcess());
}

int handleMessage(UTL_String message, Options& launcherOptions) {
    if (!isLaunchMessage(message)) return 0;
    return launchNativeClient(buildLaunchArguments(cutLaunchRequest(message), launcherOptions));
}
