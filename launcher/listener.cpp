#include "listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "client_start.h"
#include "debug_log.h"
#include "options.h"
#include "random_port.h"

namespace {

// Bound by createConnection, closed by serveConnection once a peer is
// accepted (or on failure): one listener per process.
SOCKET g_listenSocket = INVALID_SOCKET;

const char kLaunchOpen[] = "<launch>";
const char kLaunchClose[] = "</launch>";

void closeListenSocket() {
    if (g_listenSocket != INVALID_SOCKET) {
        closesocket(g_listenSocket);
        g_listenSocket = INVALID_SOCKET;
    }
}

// Closes the served connection and cleans Winsock up on every way out of
// serveConnection, exceptions of a launch included.
class ServedConnection {
  public:
    ServedConnection() = default;
    ~ServedConnection() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        closeListenSocket();
        WSACleanup();
    }
    ServedConnection(const ServedConnection&) = delete;
    ServedConnection& operator=(const ServedConnection&) = delete;
    void adopt(SOCKET s) { socket_ = s; }
    SOCKET get() const { return socket_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
};

bool shouldServe(SOCKET client, const PeerCheck& peerCheck, DWORD& ownerProcessId) {
    if (peerCheck.lookup == nullptr) return true;
    sockaddr_in peer = {};
    sockaddr_in local = {};
    int peerSize = sizeof peer;
    int localSize = sizeof local;
    if (getpeername(client, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        getsockname(client, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
        return true;  // the owner cannot be told
    }
    PeerOwner owner;
    try {
        owner = peerCheck.lookup(peer, local);
    } catch (...) {
        return true;  // out of memory while reading the table: cannot be told
    }
    ownerProcessId = owner.processId;
    return decidePeer(owner, peerCheck.portalClientProcessId) == PeerDecision::Serve;
}

// Sends all n bytes; a blocking send may in principle take only part.
int sendAll(SOCKET s, const char* data, int n) {
    int sent = 0;
    while (sent < n) {
        int r = send(s, data + sent, n - sent, 0);
        if (r == SOCKET_ERROR) return SOCKET_ERROR;
        sent += r;
    }
    return sent;
}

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

int createConnection(UTL_String& portText) {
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
        SOCKET s = socket(result->ai_family, result->ai_socktype, result->ai_protocol);
        if (s == INVALID_SOCKET) {
            debugLog("createConnection: socket failed: %ld\n",
                     static_cast<long>(WSAGetLastError()));
            freeaddrinfo(result);
            WSACleanup();
            return -1;
        }
        if (bind(s, result->ai_addr, static_cast<int>(result->ai_addrlen)) == 0) {
            freeaddrinfo(result);
            g_listenSocket = s;
            return 0;
        }
        int error = WSAGetLastError();
        debugLog("createConnection: bind failed on port %s: %d\n", portText.getNarrow(), error);
        freeaddrinfo(result);
        closesocket(s);
        if (error != WSAEADDRINUSE) {
            WSACleanup();
            return -1;
        }
        portText = UTL_String(nextRandomPort());
    }
    WSACleanup();
    return -1;
}

int serveConnection(Options& launcherOptions, const PeerCheck& peerCheck) {
    ServedConnection connection;
    if (listen(g_listenSocket, SOMAXCONN) == SOCKET_ERROR) {
        debugLog("createConnection: listen failed: %d\n", WSAGetLastError());
        return 1;
    }
    for (;;) {
        SOCKET client = accept(g_listenSocket, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            debugLog("createConnection: accept failed: %d\n", WSAGetLastError());
            return 1;
        }
        DWORD ownerProcessId = 0;
        if (shouldServe(client, peerCheck, ownerProcessId)) {
            connection.adopt(client);
            break;
        }
        debugLog("createConnection: Rejected a connection from another user's process %lu\n",
                 static_cast<unsigned long>(ownerProcessId));
        closesocket(client);
    }
    closeListenSocket();

    // One byte more than a receive can fill, so the message text always ends
    // inside the buffer.
    char buffer[kReceiveBufferSize + 1];
    for (;;) {
        int n = recv(connection.get(), buffer, kReceiveBufferSize, 0);
        if (n > 0) {
            buffer[n] = '\0';
            debugLog("createConnection: Bytes received: %d - Data: %s\n", n, buffer);
            handleMessage(UTL_String(buffer), launcherOptions);
            int sent = sendAll(connection.get(), buffer, n);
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
    return serveConnection(launcherOptions,
                           PeerCheck{&lookupPeerOwner, startedPortalClientProcessId()});
}

int handleMessage(UTL_String message, Options& launcherOptions) {
    if (!isLaunchMessage(message)) return 0;
    return launchNativeClient(buildLaunchArguments(cutLaunchRequest(message), launcherOptions));
}
