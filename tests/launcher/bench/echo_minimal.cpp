// The least an echo listener can do: one connection on 127.0.0.1:<port>,
// every receive of up to 512 bytes sent straight back. A windowless GUI
// program like Webstarter, so that both start alike. Built a second time with
// DEBUG_MESSAGES, it also writes the two debug messages that Webstarter
// writes for each round trip.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    int port = std::atoi(commandLine);
    if (port <= 0) return 2;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        return 1;
    }
    SOCKET client = accept(listener, nullptr, nullptr);
    closesocket(listener);
    char buffer[513];
    int rc = 0;
    for (;;) {
        int n = recv(client, buffer, sizeof buffer - 1, 0);
        if (n == 0) break;
#ifdef DEBUG_MESSAGES
        if (n > 0) {
            char message[1024];
            buffer[n] = '\0';
            std::snprintf(message, sizeof message,
                          "createConnection: Bytes received: %d - Data: %s\n", n, buffer);
            OutputDebugStringA(message);
        }
#endif
        if (n < 0 || send(client, buffer, n, 0) != n) {
            rc = 1;
            break;
        }
#ifdef DEBUG_MESSAGES
        char message[1024];
        std::snprintf(message, sizeof message, "createConnection: Bytes sent: %d\n", n);
        OutputDebugStringA(message);
#endif
    }
    shutdown(client, SD_SEND);
    closesocket(client);
    WSACleanup();
    return rc;
}
