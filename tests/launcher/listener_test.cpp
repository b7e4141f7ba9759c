#include "listener.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "debug_capture.h"
#include "options.h"
#include "random_port.h"
#include "test_support.h"
#include "unique_socket.h"

namespace {

TEST(LaunchMessage, RecognisedOnlyWhenEnclosedExactly) {
    struct Case {
        const char* message;
        bool launch;
    } cases[] = {
        {"<launch>https://p/x?app=calc</launch>", true},
        {"<launch></launch>", true},
        {"<launch>?app=calc</launch>\n", false},
        {" <launch>?app=calc</launch>", false},
        {"<LAUNCH>?app=calc</LAUNCH>", false},
        {"<connect>x</connect>", false},
        {"<launch>?app=calc", false},
        {"<launch>", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.launch, isLaunchMessage(UTL_String(c.message)));
    }
}

TEST(LaunchMessage, RequestIsCutAfterTheFirstQuestionMark) {
    struct Case {
        const char* message;
        const char* request;
    } cases[] = {
        {"<launch>https://p/x?app=calc&host=h1</launch>", "app=calc&host=h1"},
        {"<launch>a?b?c=d</launch>", "b?c=d"},
        {"<launch>?</launch>", ""},
        {"<launch>app=calc</launch>", "<launch>app=calc"},
        {"<launch>x?app=a</launch>b</launch>", "app=a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_STREQ(c.request, cutLaunchRequest(UTL_String(c.message)).getNarrow());
    }
}

TEST(LaunchMessage, RequestOptionsComeBeforeTheLaunchersOwn) {
    ClientOptions launcher("-dc -h h2 -portal p1");
    EXPECT_STREQ(" -h h1 -a calc  -h h2",
                 buildLaunchArguments(UTL_String("app=calc&host=h1"), launcher).getNarrow());
    // Without "?" the first pair's name starts with "<launch>".
    EXPECT_STREQ("  -h h2", buildLaunchArguments(
                                cutLaunchRequest(UTL_String("<launch>app=calc</launch>")), launcher)
                                .getNarrow());
}

TEST(RandomPort, FormulaCoversTheRange) {
    struct Case {
        int r;
        int port;
    } cases[] = {{0, 28000}, {32, 28000}, {33, 28001}, {16384, 28500}, {32767, 29000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        EXPECT_EQ(c.port, portFromRandomValue(c.r));
    }
}

TEST(RandomPort, SameSecondGivesSamePort) {
    for (time_t seconds : {time_t(0), time_t(1734480000), time_t(1734480001)}) {
        SCOPED_TRACE(static_cast<long long>(seconds));
        int first = pickRandomPortAt(seconds);
        EXPECT_EQ(first, pickRandomPortAt(seconds));
        EXPECT_GE(first, 28000);
        EXPECT_LE(first, 29000);
    }
    int now = pickRandomPort();
    EXPECT_GE(now, 28000);
    EXPECT_LE(now, 29000);
}

TEST(RandomPort, RedrawsContinueTheSequenceOfTheFirstDraw) {
    const time_t seconds = 1734480000;
    int first = pickRandomPortAt(seconds);
    int second = nextRandomPort();
    int third = nextRandomPort();
    std::srand(static_cast<unsigned>(seconds));
    EXPECT_EQ(portFromRandomValue(std::rand()), first);
    EXPECT_EQ(portFromRandomValue(std::rand()), second);
    EXPECT_EQ(portFromRandomValue(std::rand()), third);
}

// A process tree: 1200 is the portal client, 1300 its child, 1400 the
// child's child; 900 started the portal client (Webstarter), 3000 is
// elsewhere, and 5000 and 5001 name each other as parents.
DWORD FakeParentOf(DWORD processId) {
    switch (processId) {
        case 1300:
            return 1200;
        case 1400:
            return 1300;
        case 1200:
            return 900;
        case 3000:
            return 800;
        case 5000:
            return 5001;
        case 5001:
            return 5000;
        default:
            return 0;
    }
}

// A chain longer than any real one, ending at the portal client.
DWORD LongChainParentOf(DWORD processId) { return processId > 1200 ? processId - 1 : 0; }

TEST(PeerDecision, ServesOnlyThePortalClientAndWhatItStarted) {
    const DWORD portal = 1200;
    struct Case {
        const char* name;
        PeerOwner owner;
        DWORD portalPid;
        ParentProcessLookup parentOf;
        PeerDecision decision;
    } cases[] = {
        {"owner not known (Wine, lookup failed)",
         {0, PeerUser::Unknown},
         portal,
         &FakeParentOf,
         PeerDecision::Serve},
        {"the portal client", {portal, PeerUser::Same}, portal, &FakeParentOf, PeerDecision::Serve},
        {"portal client under another account",
         {portal, PeerUser::Other},
         portal,
         &FakeParentOf,
         PeerDecision::Serve},
        {"portal client, user unreadable",
         {portal, PeerUser::Unknown},
         portal,
         &FakeParentOf,
         PeerDecision::Serve},
        {"its child", {1300, PeerUser::Same}, portal, &FakeParentOf, PeerDecision::Serve},
        {"its grandchild", {1400, PeerUser::Other}, portal, &FakeParentOf, PeerDecision::Serve},
        {"same user, started elsewhere (a web page)",
         {3000, PeerUser::Same},
         portal,
         &FakeParentOf,
         PeerDecision::RejectOutsidePortalClient},
        {"Webstarter's own parent chain",
         {900, PeerUser::Same},
         portal,
         &FakeParentOf,
         PeerDecision::RejectOutsidePortalClient},
        {"parents that name each other",
         {5000, PeerUser::Same},
         portal,
         &FakeParentOf,
         PeerDecision::RejectOutsidePortalClient},
        {"chain longer than the limit",
         {1200 + kParentChainLimit + 1, PeerUser::Same},
         portal,
         &LongChainParentOf,
         PeerDecision::RejectOutsidePortalClient},
        {"chain at the limit",
         {1200 + kParentChainLimit, PeerUser::Same},
         portal,
         &LongChainParentOf,
         PeerDecision::Serve},
        {"no parent lookup",
         {1300, PeerUser::Same},
         portal,
         nullptr,
         PeerDecision::RejectOutsidePortalClient},
        {"no portal client started, own user",
         {3000, PeerUser::Same},
         0,
         &FakeParentOf,
         PeerDecision::Serve},
        {"no portal client started, other user",
         {3000, PeerUser::Other},
         0,
         &FakeParentOf,
         PeerDecision::RejectOtherUser},
        {"no portal client started, user unreadable",
         {3000, PeerUser::Unknown},
         0,
         &FakeParentOf,
         PeerDecision::RejectOtherUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decision, decidePeer(c.owner, c.portalPid, c.parentOf));
    }
}

SOCKET Connect(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    DWORD timeoutMs = 5000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    return s;
}

u_short LocalPort(SOCKET s) {
    sockaddr_in address = {};
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    return address.sin_port;
}

// The fake owner lookup: the first connection belongs to process 4242 of
// another user, every later one to an owner that cannot be told.
int g_lookups = 0;
u_short g_firstPeerPort = 0;
u_short g_firstLocalPort = 0;
PeerOwner FakeLookup(const sockaddr_in& peer, const sockaddr_in& local) {
    if (g_lookups++ == 0) {
        g_firstPeerPort = peer.sin_port;
        g_firstLocalPort = local.sin_port;
        return {4242, PeerUser::Other};
    }
    return {0, PeerUser::Unknown};
}

TEST(Listener, RejectedPeerIsClosedWithoutReplyAndTheNextOneIsServed) {
    struct Case {
        const char* name;
        DWORD portalPid;
        std::string rejection;
    } cases[] = {
        {"no portal client started", 0,
         "createConnection: Rejected a connection from another user's process 4242\n"},
        {"portal client started", 1200,
         "createConnection: Rejected a connection from process 4242, which the Vezuva Riruvu "
         "did not start\n"},
    };
    orvex_test::WinsockUser winsock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int port = orvex_test::FreeLoopbackPort();
        UTL_String portText(port);
        ASSERT_EQ(0, createConnection(portText));
        ASSERT_STREQ(std::to_string(port).c_str(), portText.getNarrow());

        std::string rejectedGot = "unset";
        std::string echo;
        u_short intruderPort = 0;
        std::thread peers([&] {
            SOCKET intruder = Connect(port);
            intruderPort = LocalPort(intruder);
            send(intruder, "steal", 5, 0);
            char buffer[64];
            int n = recv(intruder, buffer, sizeof buffer, 0);
            rejectedGot = n > 0 ? std::string(buffer, n) : std::string();
            closesocket(intruder);

            SOCKET portal = Connect(port);
            std::string message("a\0b", 3);
            send(portal, message.data(), 3, 0);
            while (echo.size() < 3) {
                n = recv(portal, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                echo.append(buffer, n);
            }
            shutdown(portal, SD_SEND);
            recv(portal, buffer, sizeof buffer, 0);
            closesocket(portal);
        });
        ClientOptions options("");
        g_lookups = 0;
        DebugCapture log;
        int result =
            serveConnection(options, PeerCheck{&FakeLookup, &FakeParentOf, c.portalPid}, nullptr);
        peers.join();

        EXPECT_EQ(0, result);
        EXPECT_EQ((std::vector<std::string>{
                      c.rejection,
                      std::string("createConnection: Bytes received: 3 - Data: a\n"),
                      "createConnection: Bytes sent: 3\n",
                      "createConnection: Connection closing...\n",
                  }),
                  log.messages());
        EXPECT_EQ(2, g_lookups);
        EXPECT_EQ("", rejectedGot);
        EXPECT_EQ(std::string("a\0b", 3), echo);
        // The lookup was asked about the peer's end, seen from the listener.
        EXPECT_EQ(intruderPort, g_firstPeerPort);
        EXPECT_EQ(htons(static_cast<u_short>(port)), g_firstLocalPort);
    }
}

// Binds and listens on 127.0.0.1:port, so that nobody else can bind it.
class HeldPort {
  public:
    explicit HeldPort(int port) : s_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(s_.get(), 1);
    }

  private:
    win32::UniqueSocket s_;
};

// Redraws for createConnection, taken from g_redraws in turn.
std::vector<int> g_redraws;
size_t g_redrawsTaken = 0;
int FakeRedraw() { return g_redraws[g_redrawsTaken++ % g_redraws.size()]; }

TEST(Listener, PortsInUseAreRedrawnUntilOneBinds) {
    orvex_test::WinsockUser winsock;
    const int given = orvex_test::FreeLoopbackPort();
    HeldPort heldGiven(given);
    const int firstRedraw = orvex_test::FreeLoopbackPort();
    HeldPort heldRedraw(firstRedraw);
    const int secondRedraw = orvex_test::FreeLoopbackPort();
    g_redraws = {firstRedraw, secondRedraw};
    g_redrawsTaken = 0;

    UTL_String portText(given);
    DebugCapture log;
    ASSERT_EQ(0, createConnection(portText, &FakeRedraw));
    EXPECT_STREQ(std::to_string(secondRedraw).c_str(), portText.getNarrow());
    EXPECT_EQ(2u, g_redrawsTaken);
    EXPECT_EQ(
        (std::vector<std::string>{
            "createConnection: bind failed on port " + std::to_string(given) + ": 10048\n",
            "createConnection: bind failed on port " + std::to_string(firstRedraw) + ": 10048\n",
        }),
        log.messages());

    // Served and closed, so that the listener and Winsock are released.
    std::thread peer([&] {
        SOCKET s = Connect(secondRedraw);
        shutdown(s, SD_SEND);
        char buffer[16];
        recv(s, buffer, sizeof buffer, 0);
        closesocket(s);
    });
    ClientOptions options("");
    EXPECT_EQ(0, serveConnection(options, PeerCheck{nullptr, nullptr, 0}, nullptr));
    peer.join();
}

TEST(PeerOwnerLookup, FindsThisProcessOrCannotTell) {
    orvex_test::WinsockUser winsock;
    SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(server, 1));
    int size = sizeof address;
    getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
    SOCKET client = Connect(ntohs(address.sin_port));
    SOCKET accepted = accept(server, nullptr, nullptr);
    ASSERT_NE(INVALID_SOCKET, accepted);

    sockaddr_in peer = {};
    sockaddr_in local = {};
    int peerSize = sizeof peer;
    int localSize = sizeof local;
    getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    getsockname(accepted, reinterpret_cast<sockaddr*>(&local), &localSize);
    PeerOwner owner = lookupPeerOwner(peer, local);
    // Wine does not know the owners of connections (process 0); Windows
    // names this process and its user.
    if (owner.processId != 0) {
        EXPECT_EQ(GetCurrentProcessId(), owner.processId);
        EXPECT_EQ(PeerUser::Same, owner.user);
    }
    closesocket(accepted);
    closesocket(client);
    closesocket(server);
}

TEST(ParentProcessLookup, NamesTheProcessThatStartedAChild) {
    // This program again, held before it runs.
    wchar_t self[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    std::wstring commandLine = orvex_test::QuoteArg(self) + L" --gtest_list_tests";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &startup, &child));
    EXPECT_EQ(GetCurrentProcessId(), parentProcessOf(child.dwProcessId));
    TerminateProcess(child.hProcess, 0);
    WaitForSingleObject(child.hProcess, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(0u, parentProcessOf(0));
}

}  // namespace
