// Webstarter.exe end to end: the real program under a debugger, real
// registry values, real sockets, and the stand-ins as the portal client, the
// AIR installer and the native client.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "debuggee.h"
#include "test_support.h"
#include "webstarter_harness.h"

using namespace orvex_test;

namespace {

// ---------------------------------------------------------------- native mode

TEST_F(WebstarterTest, NativeModeStartsClientWithItsOptionsOnly) {
    registry.Set(L"Client", install.NativeClient());
    WebstarterRun run = RunWebstarter(
        WebstarterWith(L"-portal p1 -socketport 28001 -H h1 -u \"a b\" -c --app calc -register"));
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(1u, run.exitCode);
    EXPECT_EQ(std::vector<std::string>{}, run.messages);

    EXPECT_TRUE(run.programsEnded);
    EXPECT_EQ(1u, run.programsStarted);
    ASSERT_EQ(1u, install.NativeStarts().size());
    RecordedStart start = install.NativeStarts()[0];
    std::string client = Narrow(install.NativeClient());
    EXPECT_EQ(Quote(client) + " -h h1 -u \"a b\" -c -a calc", start.commandLine);
    EXPECT_EQ((std::vector<std::string>{client, "-h", "h1", "-u", "a b", "-c", "-a", "calc"}),
              start.args);
}

TEST_F(WebstarterTest, NativeModeWithoutClientLogsAndEndsWithZero) {
    struct Case {
        const char* name;
        bool createKey;
        std::wstring client;
        std::string message;
    } cases[] = {
        {"no key", false, L"",
         "launchNativeClient: Failed to open registry key: SOFTWARE\\Orvex\\Orvex Server\n"},
        {"no value", true, L"",
         "launchNativeClient: Failed to query registry value: SOFTWARE\\Orvex\\Orvex "
         "Server\\Client\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRegistry fresh;
        if (c.createKey) fresh.CreateKey();
        WebstarterRun run = RunWebstarter(WebstarterWith(L"-h h1"));
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(std::vector<std::string>{c.message}, run.messages);
        EXPECT_EQ(0u, run.programsStarted);
    }
}

TEST_F(WebstarterTest, NativeClientThatCannotStartIsLoggedWithItsCommandLine) {
    std::wstring missing = install.dir() / L"no such client.exe";
    registry.Set(L"Client", missing);
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-h h1"));
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(0u, run.programsStarted);
    ASSERT_EQ(1u, run.messages.size());
    const std::string prefix = "launchNativeClient: Failed to create the process: GLE=";
    const std::string suffix = " - " + Quote(Narrow(missing)) + " -h h1\n";
    const std::string& m = run.messages[0];
    EXPECT_EQ(prefix, m.substr(0, prefix.size()));
    ASSERT_GE(m.size(), suffix.size());
    EXPECT_EQ(suffix, m.substr(m.size() - suffix.size()));
}

TEST_F(WebstarterTest, FirstArgumentByteAboveAsciiIsKept) {
    registry.Set(L"Client", install.NativeClient());
    std::string client = Narrow(install.NativeClient());
    struct Case {
        const char* name;
        std::wstring arguments;
        std::vector<std::string> args;
    } cases[] = {
        // "\xe9-h" is a stray word, not -h.
        {"glued to an option", L"\u00e9-h x", {client}},
        {"a word of its own", L"\u00e9 -h x", {client, "-h", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((install.dir() / L"native.txt").c_str());
        WebstarterRun run = RunWebstarter(WebstarterWith(c.arguments));
        EXPECT_EQ(1u, run.exitCode) << Join(run.messages);
        ASSERT_EQ(1u, install.NativeStarts().size());
        EXPECT_EQ(c.args, install.NativeStarts()[0].args);
    }
}

TEST_F(WebstarterTest, OddCommandLinesNeverCrash) {
    registry.Set(L"Client", install.NativeClient());
    struct Case {
        const char* name;
        std::wstring arguments;
        DWORD exitCode;  // 1: the native client was started
    } cases[] = {
        {"stray words", L"hello -h h1 world -nosuch", 1},
        {"missing value at the end", L"-h", 1},
        {"unbalanced quote", L"-h \"h 1 -u x", 1},
        {"quote alone", L"-u \"", 1},
        // A lone dash names "dc" through its empty long name: portal mode,
        // and no portal client is registered.
        {"lone dashes", L"- -- ---", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((install.dir() / L"native.txt").c_str());
        WebstarterRun run = RunWebstarter(WebstarterWith(c.arguments));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(c.exitCode, run.exitCode) << Join(run.messages);
        const size_t clients = c.exitCode == 1 ? 1 : 0;
        EXPECT_EQ(clients, run.programsStarted);
        EXPECT_EQ(clients, install.NativeStarts().size());
    }
}

TEST_F(WebstarterTest, LongestCommandLineIsCutInTheLogNotOverrun) {
    // Webstarter's whole command line at the Windows limit of 32,767
    // characters (terminator included), and a "Client" that does not exist
    // with a path shorter than Webstarter's: the native client's command
    // line fits, its start fails, and the message shows the first 1023
    // characters.
    registry.Set(L"Client", L"C:\\no-such.exe");
    std::wstring program = QuoteArg(BinPath(L"Webstarter.exe"));
    std::wstring head = program + L" -h ";
    std::wstring value(32766 - head.size(), L'x');
    WebstarterRun run = RunWebstarter(head + value);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0u, run.exitCode);
    ASSERT_EQ(1u, run.messages.size());
    EXPECT_EQ(1023u, run.messages[0].size());
    EXPECT_EQ(0u, run.messages[0].find("launchNativeClient: Failed to create the process: GLE="));
    EXPECT_EQ(0u, run.programsStarted);
    EXPECT_TRUE(install.NativeStarts().empty());
}

// ---------------------------------------------------------------- portal mode

TEST_F(WebstarterTest, PortalSessionInstallsStartsServesAndLaunches) {
    registry.Set(L"RootPath", install.Root());
    registry.Set(L"PortalClient", install.InstalledPortalClient());
    registry.Set(L"Client", install.NativeClient());
    install.WriteScript(
        "hello\n"
        "<launch>https://portal.example/start?app=calc&host=h1</launch>\n"
        "<connect>session</connect>\n"
        "a\\0b\\xFF\n");
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc -portal p1 -h h2 -u usr"));
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);

    // A drawn port that another program holds is drawn again (see
    // PortInUseMovesTheListener); that is not what this run is about.
    const std::vector<std::string> messages = WithoutRedraws(run.messages);
    int port = CreatedPort(messages);
    EXPECT_GE(port, 28000);
    EXPECT_LE(port, 29000);
    const std::string launch = "<launch>https://portal.example/start?app=calc&host=h1</launch>";
    EXPECT_EQ((std::vector<std::string>{
                  "WinMain: Created connection on port " + std::to_string(port) + "\n",
                  "createConnection: Bytes received: 5 - Data: hello\n",
                  "createConnection: Bytes sent: 5\n",
                  "createConnection: Bytes received: " + std::to_string(launch.size()) +
                      " - Data: " + launch + "\n",
                  "createConnection: Bytes sent: " + std::to_string(launch.size()) + "\n",
                  "createConnection: Bytes received: 26 - Data: <connect>session</connect>\n",
                  "createConnection: Bytes sent: 26\n",
                  "createConnection: Bytes received: 4 - Data: a\n",
                  "createConnection: Bytes sent: 4\n",
                  "createConnection: Connection closing...\n",
              }),
              messages);

    // The installer ran once, with the folder unquoted of its backslash.
    std::vector<RecordedStart> installs = install.InstallerStarts();
    ASSERT_EQ(1u, installs.size());
    std::string root = Narrow(install.Root());
    EXPECT_EQ((std::vector<std::string>{Narrow(install.Installer()), "-silent", "-eulaAccepted",
                                        "-location", root.substr(0, root.size() - 1),
                                        Narrow(install.Package())}),
              installs[0].args);

    // The installed portal client got the portal options and the port.
    std::vector<RecordedStart> portal = install.PortalStarts();
    ASSERT_EQ(1u, portal.size());
    // CreateProcessA with the program as application name: the command line
    // is the arguments alone.
    EXPECT_EQ(" -portal p1 -socketport " + std::to_string(port), portal[0].commandLine);
    std::vector<std::string> portalArgs(portal[0].args.begin() + 1, portal[0].args.end());
    EXPECT_EQ((std::vector<std::string>{"-portal", "p1", "-socketport", std::to_string(port)}),
              portalArgs);
    std::string record = install.PortalRecord();
    EXPECT_EQ(std::string::npos, record.find("MISMATCH")) << record;
    EXPECT_NE(std::string::npos, record.find("ECHO a\\x00b\\xFF\nMATCH\n")) << record;
    EXPECT_NE(std::string::npos, record.find("CLOSED 0\nEXIT 0\n")) << record;

    // The launch: the request's options, one space, then Webstarter's own.
    EXPECT_EQ(3u, run.programsStarted) << "the installer, the portal client, the native client";
    ASSERT_EQ(1u, install.NativeStarts().size());
    RecordedStart native = install.NativeStarts()[0];
    std::string client = Narrow(install.NativeClient());
    EXPECT_EQ(Quote(client) + " -h h1 -a calc  -h h2 -u usr", native.commandLine);
    EXPECT_EQ((std::vector<std::string>{client, "-h", "h1", "-a", "calc", "-h", "h2", "-u", "usr"}),
              native.args);
}

TEST_F(WebstarterTest, PortalClientOpenElsewhereCountsAsNotInstalled) {
    // A portal client that another handle holds open does not open without
    // sharing: the installer runs, and the portal client is started anyway.
    std::wstring portalClient = install.dir() / L"held portal client.exe";
    ASSERT_TRUE(CopyFileW(install.PortalClient().c_str(), portalClient.c_str(), FALSE));
    Handle held(CreateFileW(portalClient.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    registry.Set(L"RootPath", install.Root());
    registry.Set(L"PortalClient", portalClient);
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc"));
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
    EXPECT_EQ(1u, install.InstallerStarts().size());
    EXPECT_EQ(1u, install.PortalStarts().size());
    EXPECT_EQ(2u, run.programsStarted);
}

TEST_F(WebstarterTest, MessagesThatAreNotLaunchesAreOnlyEchoed) {
    registry.Set(L"PortalClient", install.PortalClient());
    registry.Set(L"Client", install.NativeClient());
    install.WriteScript(
        "<LAUNCH>?app=calc</LAUNCH>\n"
        "<launch>?app=a\\0b</launch>\n"
        "</launch><launch>?app=calc</LAUNCH>\n");
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc"));
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
    std::string record = install.PortalRecord();
    EXPECT_EQ(std::string::npos, record.find("MISMATCH")) << record;
    EXPECT_NE(std::string::npos, record.find("EXIT 0\n")) << record;

    std::string all = Join(run.messages);
    // A launch message with a zero byte in it is logged up to the zero.
    EXPECT_NE(std::string::npos,
              all.find("createConnection: Bytes received: 25 - Data: <launch>?app=a\n"));
    EXPECT_EQ(std::string::npos, all.find("launchNativeClient")) << all;
    EXPECT_EQ(1u, run.programsStarted) << "the portal client alone";
    EXPECT_TRUE(install.NativeStarts().empty());
}

// The -h values of the native clients started so far, sorted: clients
// started at once record their starts in any order.
std::vector<std::string> StartedHosts(const Installation& install) {
    std::vector<std::string> hosts;
    for (const RecordedStart& start : install.NativeStarts()) {
        hosts.push_back(start.args.size() > 2 && start.args[1] == "-h" ? start.args[2] : "");
    }
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

std::string LaunchOf(const std::string& host) {
    return "<launch>https://portal.example/x?h=" + host + "&app=calc</launch>";
}

TEST_F(WebstarterTest, EveryLaunchMessageOfTheStreamStartsOneClient) {
    registry.Set(L"Client", install.NativeClient());
    const std::string big = "<launch>?h=big&app=" + std::string(600, 'x') + "</launch>";
    struct Case {
        const char* name;
        std::vector<std::string> sends;  // each sent after the echo of the one before
        std::vector<std::string> hosts;
    } cases[] = {
        {"five in one send",
         {LaunchOf("h1") + LaunchOf("h2") + LaunchOf("h3") + LaunchOf("h4") + LaunchOf("h5")},
         {"h1", "h2", "h3", "h4", "h5"}},
        {"one cut over two sends", {"<launch>x?h=h1&ap", "p=calc</launch>"}, {"h1"}},
        {"after another message", {"<connect>c</connect><launch>x?h=second</launch>"}, {"second"}},
        {"longer than a receive", {big}, {"big"}},
        {"text after it",
         {LaunchOf("h1") + "\n", LaunchOf("h2") + std::string("\0junk", 5), " " + LaunchOf("h3")},
         {"h1", "h2", "h3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((install.dir() / L"native.txt").c_str());
        WebstarterRun run = ServeAsPortalClient(L"-dc -nostart", c.sends);
        EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
        EXPECT_TRUE(run.programsEnded);
        EXPECT_EQ(c.hosts.size(), run.programsStarted) << Join(run.messages);
        EXPECT_EQ(c.hosts, StartedHosts(install)) << Join(run.messages);
    }
}

TEST_F(WebstarterTest, PeerThatLeavesAtOnce) {
    registry.Set(L"PortalClient", install.PortalClient());
    struct Case {
        const char* name;
        const char* script;
        DWORD exitCode;
        std::string last;
    } cases[] = {
        {"orderly close", "", 0, "createConnection: Connection closing...\n"},
        {"reset", "!reset\n", 1, "createConnection: recv failed: 10054\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install.WriteScript(c.script);
        // Port 0: a port that another program holds cannot add a message.
        WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc -socketport 0"));
        EXPECT_EQ(c.exitCode, run.exitCode) << Join(run.messages);
        ASSERT_EQ(2u, run.messages.size()) << Join(run.messages);
        EXPECT_EQ(c.last, run.messages[1]);
    }
}

TEST_F(WebstarterTest, PortalClientThatCannotStart) {
    std::wstring notAProgram = install.dir() / L"not a program.exe";
    WriteFileBytes(notAProgram, "not a program");
    struct Case {
        const char* name;
        bool setValues;
    } cases[] = {{"no registry values", false}, {"not a program", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRegistry fresh;
        fresh.CreateKey();
        if (c.setValues) fresh.Set(L"PortalClient", notAProgram);
        WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc -socketport 0"));
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(0u, run.exitCode);
        // Port 0: the system picks a free one.
        const int port = CreatedPort(run.messages);
        EXPECT_NE(0, port) << Join(run.messages);
        std::string args = " -socketport " + std::to_string(port);
        std::vector<std::string> expected = {"WinMain: Created connection on port " +
                                             std::to_string(port) + "\n"};
        if (!c.setValues) {
            expected.push_back(
                "isDesktopClientInstalled: Failed to query registry value: SOFTWARE\\Orvex\\Orvex "
                "Server\\PortalClient\n");
            expected.push_back(
                "installDesktopClient: Failed to query registry value: SOFTWARE\\Orvex\\Orvex "
                "Server\\RootPath\n");
            expected.push_back(
                "launchDesktopClient: Failed to query registry value: SOFTWARE\\Orvex\\Orvex "
                "Server\\PortalClient\n");
            expected.push_back("WinMain: Failed to launch Vezuva Riruvu: " + args + "\n");
            EXPECT_EQ(expected, run.messages);
        } else {
            ASSERT_EQ(3u, run.messages.size()) << Join(run.messages);
            EXPECT_EQ(expected[0], run.messages[0]);
            const std::string prefix = "launchDesktopClient: Failed to create the process: GLE=";
            EXPECT_EQ(0u, run.messages[1].find(prefix));
            const std::string suffix = " - " + Narrow(notAProgram) + " " + args + "\n";
            EXPECT_EQ(suffix, run.messages[1].substr(run.messages[1].size() - suffix.size()));
            EXPECT_EQ("WinMain: Failed to launch Vezuva Riruvu: " + args + "\n", run.messages[2]);
        }
    }
}

TEST_F(WebstarterTest, NoStartServesTheTestAsPeer) {
    registry.Set(L"RootPath", install.Root());
    registry.Set(L"Client", install.NativeClient());
    WebstarterRun run = ServeAsPortalClient(L"-dc -nostart -socketport 0 -pec secret",
                                            {"ping", "<launch>host=h9&app=notepad</launch>"});
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
    ASSERT_GE(run.messages.size(), 2u);
    EXPECT_EQ("WinMain: The Vezuva Riruvu is not being started.\n", run.messages[1]);
    EXPECT_EQ("createConnection: Connection closing...\n", run.messages.back());
    EXPECT_TRUE(install.InstallerStarts().empty());

    // Without "?" the first pair's name begins with "<launch>": host is lost.
    EXPECT_EQ(1u, run.programsStarted);
    ASSERT_EQ(1u, install.NativeStarts().size());
    std::vector<std::string> args = install.NativeStarts()[0].args;
    EXPECT_EQ((std::vector<std::string>{Narrow(install.NativeClient()), "-a", "notepad", "-pec",
                                        "secret"}),
              args);
}

// The port the listener draws after a failed bind in the second t.
int RedrawnPort(time_t t) {
    std::srand(static_cast<unsigned>(t));
    return 28000 + static_cast<int>(static_cast<double>(std::rand() * 1001) / 32768.0);
}

TEST_F(WebstarterTest, PortInUseMovesTheListener) {
    // Hold a port that the redraws of the next seconds will not give back.
    time_t now = std::time(nullptr);
    std::vector<int> avoid;
    for (int k = 0; k < 20; ++k) avoid.push_back(RedrawnPort(now + k));
    Socket held(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    int heldPort = 0;
    for (int candidate = 28000; candidate <= 29000 && heldPort == 0; ++candidate) {
        bool avoided = false;
        for (int a : avoid) avoided = avoided || a == candidate;
        sockaddr_in address = Loopback(candidate);
        if (!avoided &&
            bind(held.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            heldPort = candidate;
        }
    }
    ASSERT_NE(0, heldPort);
    ASSERT_EQ(0, listen(held.get(), 1));

    std::wstring arguments = L"-dc -nostart -socketport " + std::to_wstring(heldPort);
    Debuggee webstarter(WebstarterWith(arguments), 20000);
    int port = WaitForCreatedPort(webstarter);
    ASSERT_NE(0, port);
    EXPECT_NE(heldPort, port);
    EXPECT_GE(port, 28000);
    EXPECT_LE(port, 29000);
    {
        Socket peer(ConnectTo(port));
        ASSERT_NE(INVALID_SOCKET, peer.get()) << port << " held " << heldPort;
        EXPECT_EQ(0, CloseGracefully(peer.get()));
    }
    DebuggeeResult run = webstarter.Finish();
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
    ASSERT_GE(run.messages.size(), 2u);
    EXPECT_EQ("createConnection: bind failed on port " + std::to_string(heldPort) + ": 10048\n",
              run.messages[0]);
}

TEST_F(WebstarterTest, UnknownServiceNameFailsTheConnection) {
    registry.Set(L"PortalClient", install.PortalClient());
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc -socketport no-such-service"));
    ASSERT_EQ(2u, run.messages.size()) << Join(run.messages);
    const std::string prefix = "createConnection: getaddrinfo failed: port = no-such-service, ";
    ASSERT_EQ(0u, run.messages[0].find(prefix));
    int code = std::atoi(run.messages[0].c_str() + prefix.size());
    EXPECT_NE(0, code);
    EXPECT_EQ(static_cast<DWORD>(code), run.exitCode);
    EXPECT_EQ("WinMain: Failed to create connection: no-such-service\n", run.messages[1]);
    EXPECT_EQ(0u, run.programsStarted);
    EXPECT_TRUE(install.PortalStarts().empty());
}

TEST_F(WebstarterTest, RegisterTakesConfigFromTheRegistry) {
    registry.Set(L"PortalClient", install.PortalClient());
    struct Case {
        const char* name;
        const wchar_t* hostConfig;  // null: no value
        std::wstring arguments;
        std::vector<std::string> portalArgs;  // before -register
    } cases[] = {
        {"from HostConfig",
         L"C:\\Orvex\\host config.xml",
         L"-dc -register",
         {"-config", "C:\\Orvex\\host config.xml"}},
        {"given config stays",
         L"C:\\Orvex\\host config.xml",
         L"-dc -register -config mine.xml",
         {"-config", "mine.xml"}},
        {"empty HostConfig", L"", L"-dc -register", {}},
        {"no HostConfig", nullptr, L"-dc -register", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppServerKey);
        if (c.hostConfig != nullptr) registry.SetHostConfig(c.hostConfig);
        DeleteFileW((install.dir() / L"portal.txt").c_str());
        WebstarterRun run = RunWebstarter(WebstarterWith(c.arguments));
        EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
        int port = CreatedPort(run.messages);
        std::vector<std::string> expected = c.portalArgs;
        expected.insert(expected.end(), {"-register", "-socketport", std::to_string(port)});
        // Started through the shell's "runas" verb (Windows 6 and later),
        // which puts the quoted program path first; CreateProcessA passes
        // the arguments alone.
        std::vector<RecordedStart> portal = install.PortalStarts();
        ASSERT_EQ(1u, portal.size());
        EXPECT_EQ(0u, portal[0].commandLine.find(Quote(Narrow(install.PortalClient()))))
            << portal[0].commandLine;
        std::vector<std::string> args(portal[0].args.begin() + 1, portal[0].args.end());
        EXPECT_EQ(expected, args);
    }
}

TEST_F(WebstarterTest, PortalClientThatEndsWithoutConnectingEndsWebstarter) {
    // A program that ends at once, without connecting, and of which no copy
    // runs: a copy of its own, not one that other tests start.
    const std::wstring program = install.dir() / L"ends at once.exe";
    ASSERT_TRUE(CopyFileW(install.NativeClient().c_str(), program.c_str(), FALSE));
    registry.Set(L"PortalClient", program);
    registry.Set(L"Client", install.NativeClient());
    WebstarterRun run =
        RunWebstarter(WebstarterWith(L"-dc -socketport 0 -u jdoe -p s3cret"), 20000);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << "Webstarter waits for a connection nobody makes";
    EXPECT_EQ(2u, run.exitCode) << Join(run.messages);
    ASSERT_EQ(2u, run.messages.size()) << Join(run.messages);
    EXPECT_EQ("createConnection: The Vezuva Riruvu ended before it connected: 0\n",
              run.messages[1]);
    // It was started (its record is that of the native client stand-in).
    EXPECT_EQ(1u, run.programsStarted);
    ASSERT_EQ(1u, install.NativeStarts().size());
    EXPECT_NE(std::string::npos, install.NativeStarts()[0].commandLine.find(" -socketport "));
}

TEST_F(WebstarterTest, SocketPortZeroPassesThePortTheSystemChose) {
    registry.Set(L"PortalClient", install.PortalClient());
    install.WriteScript("hello\n");
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc -socketport 0"));
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
    const int port = CreatedPort(run.messages);
    EXPECT_NE(0, port) << Join(run.messages);
    std::vector<RecordedStart> portal = install.PortalStarts();
    ASSERT_EQ(1u, portal.size());
    EXPECT_EQ(" -socketport " + std::to_string(port), portal[0].commandLine);
    // The portal client reached Webstarter on that port.
    std::string record = install.PortalRecord();
    EXPECT_NE(std::string::npos, record.find("ECHO hello\nMATCH\n")) << record;
}

TEST_F(WebstarterTest, BatchFilesAreNotStarted) {
    // A batch file that leaves a mark when it runs, and values that would
    // have cmd.exe leave another one.
    const std::wstring ran = install.dir() / L"ran.txt";
    const std::wstring injected = install.dir() / L"injected.txt";
    ASSERT_EQ(std::wstring::npos, injected.find(L' ')) << "the values below hold no quotes";
    const std::wstring batch = install.dir() / L"client.cmd";
    ASSERT_TRUE(WriteFileBytes(batch, "@echo RAN>" + Narrow(ran) + "\r\n"));
    const std::wstring inject = L"x&echo.INJECTED>" + injected;
    const std::string injectNarrow = Narrow(inject);
    const std::string batchNarrow = Narrow(batch);
    registry.Set(L"Client", batch);
    registry.Set(L"PortalClient", batch);

    struct Case {
        const char* name;
        std::wstring arguments;
        std::string launch;   // sent as the portal client, with -nostart
        std::string failure;  // the start of the refusal's message
        DWORD exitCode;
    } cases[] = {
        {"native client", L"-a " + inject, "",
         "launchNativeClient: Failed to create the process: GLE=193 - " + Quote(batchNarrow) +
             " -a " + injectNarrow + "\n",
         0},
        {"native client of a launch", L"-dc -nostart",
         "<launch>?app=x|echo.INJECTED>" + Narrow(injected) + "</launch>",
         "launchNativeClient: Failed to create the process: GLE=193 - " + Quote(batchNarrow) +
             " -a x|echo.INJECTED>" + Narrow(injected) + " \n",
         0},
        {"portal client", L"-dc -portal " + inject, "",
         "launchDesktopClient: Failed to create the process: GLE=193 - " + batchNarrow +
             "  -portal " + injectNarrow + " -socketport ",
         0},
        {"elevated portal client", L"-dc -register -portal " + inject, "",
         "launchDesktopClient: Failed to ShellExecute: GLE=193 - " + batchNarrow + "  -portal " +
             injectNarrow + " -register -socketport ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WebstarterRun run = c.launch.empty() ? RunWebstarter(WebstarterWith(c.arguments))
                                             : ServeAsPortalClient(c.arguments, {c.launch});
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(c.exitCode, run.exitCode) << Join(run.messages);
        std::string all = Join(run.messages);
        EXPECT_NE(std::string::npos, all.find(c.failure)) << all;
        // cmd.exe, had it been started, would be in Webstarter's job.
        EXPECT_EQ(0u, run.programsStarted);
        EXPECT_FALSE(FileExists(ran));
        EXPECT_FALSE(FileExists(injected));
    }
}

TEST_F(WebstarterTest, SecondConnectionIsRefusedOnceThePeerIsServed) {
    const int port = FreeLoopbackPort();
    Debuggee webstarter(WebstarterWith(L"-dc -nostart -socketport " + std::to_wstring(port)),
                        20000);
    ASSERT_EQ(port, WaitForCreatedPort(webstarter));
    Socket served(ConnectTo(port));
    ASSERT_NE(INVALID_SOCKET, served.get());
    // The echo comes once the connection was accepted and the listening
    // socket closed.
    ASSERT_EQ("ping", RoundTrip(served.get(), "ping"));

    Socket second(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address = Loopback(port);
    EXPECT_NE(0, connect(second.get(), reinterpret_cast<sockaddr*>(&address), sizeof address))
        << "a second connection was taken into the backlog";
    EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());

    EXPECT_EQ(0, CloseGracefully(served.get()));
    EXPECT_EQ(0u, webstarter.Finish().exitCode);
}

// ------------------------------------------------- beside other programs

DWORD WINAPI BroadcastSettingChange(void*) {
    // What installers and the control panel send; it returns once every
    // top-level window has answered.
    SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"));
    return 0;
}

TEST_F(WebstarterTest, ServingAfterALaunchBlocksNoOtherProgram) {
    registry.Set(L"Client", install.NativeClient());
    Debuggee serving(WebstarterWith(L"-dc -nostart"), 60000);
    int port = WaitForCreatedPort(serving);
    ASSERT_NE(0, port);
    Socket peer(ConnectTo(port));
    ASSERT_NE(INVALID_SOCKET, peer.get());
    // The echo comes after the launch, window and all.
    const std::string launch = "<launch>?host=h1</launch>";
    ASSERT_EQ(launch, RoundTrip(peer.get(), launch));
    ASSERT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 1; }));

    // Not a timing: a broadcast that waits for an unanswered window waits
    // until Webstarter ends.
    Handle broadcast(CreateThread(nullptr, 0, &BroadcastSettingChange, nullptr, 0, nullptr));
    ASSERT_TRUE(broadcast);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(broadcast.get(), 10000))
        << "a broadcast SendMessage waits for the serving Webstarter";

    // A second Webstarter takes the foreground from the first one's window.
    WebstarterRun second = RunWebstarter(WebstarterWith(L"-h h2"), 10000);
    EXPECT_FALSE(second.timedOut) << Join(second.messages);
    EXPECT_EQ(1u, second.exitCode);
    ASSERT_EQ(2u, install.NativeStarts().size());
    std::string client = Narrow(install.NativeClient());
    EXPECT_EQ((std::vector<std::string>{client, "-h", "h2"}), install.NativeStarts()[1].args);

    EXPECT_EQ(0, CloseGracefully(peer.get()));
    DebuggeeResult run = serving.Finish();
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
    // A broadcast still waiting returns now that the window is gone.
    WaitForSingleObject(broadcast.get(), INFINITE);
}

TEST_F(WebstarterTest, SecondWebstarterGetsAPortOfItsOwn) {
    // Started right after the first, the second one draws the first one's
    // port: the first value after seeding from the clock changes by about a
    // tenth of a port per second.
    Debuggee first(WebstarterWith(L"-dc -nostart"), 60000);
    int firstPort = WaitForCreatedPort(first);
    ASSERT_NE(0, firstPort);
    Debuggee second(WebstarterWith(L"-dc -nostart"), 60000);
    int secondPort = WaitForCreatedPort(second);
    ASSERT_NE(0, secondPort) << Join(second.Finish().messages);
    EXPECT_NE(firstPort, secondPort);
    for (int port : {firstPort, secondPort}) {
        EXPECT_GE(port, 28000);
        EXPECT_LE(port, 29000);
        Socket peer(ConnectTo(port));
        ASSERT_NE(INVALID_SOCKET, peer.get());
        EXPECT_EQ(0, CloseGracefully(peer.get()));
    }
    EXPECT_EQ(0u, first.Finish().exitCode);
    EXPECT_EQ(0u, second.Finish().exitCode);
}

struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
    return TRUE;
}

// Top-level windows of a process that are visible.
std::vector<HWND> VisibleWindowsOf(DWORD processId) {
    WindowSearch search{processId, {}};
    EnumWindows(&CollectVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct ClassSearch {
    DWORD processId;
    const wchar_t* className;
    int count;
};

BOOL CALLBACK CountWindowOfClass(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ClassSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (owner == search->processId && wcscmp(name, search->className) == 0) ++search->count;
    return TRUE;
}

// Top-level windows of a process of one class, hidden ones included.
int WindowsOfClass(DWORD processId, const wchar_t* className) {
    ClassSearch search{processId, className, 0};
    EnumWindows(&CountWindowOfClass, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

TEST_F(WebstarterTest, LaunchesShareOneHiddenWindow) {
    registry.Set(L"Client", install.NativeClient());
    Debuggee webstarter(WebstarterWith(L"-dc -nostart"), 60000);
    int port = WaitForCreatedPort(webstarter);
    ASSERT_NE(0, port);
    Socket peer(ConnectTo(port));
    ASSERT_NE(INVALID_SOCKET, peer.get());
    for (int i = 0; i < 30; ++i) {
        const std::string launch = LaunchOf("h" + std::to_string(i));
        ASSERT_EQ(launch, RoundTrip(peer.get(), launch));
    }
    EXPECT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 30; }));
    EXPECT_EQ(1, WindowsOfClass(webstarter.ProcessId(), L"WebstarterWindow"));
    EXPECT_EQ(0, CloseGracefully(peer.get()));
    EXPECT_EQ(0u, webstarter.Finish().exitCode);
}

TEST_F(WebstarterTest, FailedShellStartsAreLoggedWithoutABox) {
    // Nothing at RootPath and PortalClient: both shell starts ("runas" on
    // Windows 6 and later) find no file.
    std::wstring root = install.dir() / L"nowhere\\";
    std::wstring portalClient = install.dir() / L"nowhere\\portal client.exe";
    registry.Set(L"RootPath", root);
    registry.Set(L"PortalClient", portalClient);
    const std::string installer =
        Narrow(root) + "Programs\\AIR_Win_installer_files\\Adobe AIR Installer.exe";
    struct Case {
        const char* name;
        std::wstring arguments;
        std::string launchFailure;  // the start of launchDesktopClient's message
    } cases[] = {
        {"installer missing", L"-dc -socketport 0",
         "launchDesktopClient: Failed to create the process: GLE="},
        {"installer and elevated portal client missing", L"-dc -register -socketport 0",
         "launchDesktopClient: Failed to ShellExecute: GLE="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Debuggee webstarter(WebstarterWith(c.arguments), 20000);
        std::vector<HWND> seen;
        while (!webstarter.Done() && seen.empty()) {
            DWORD processId = webstarter.ProcessId();
            if (processId != 0) seen = VisibleWindowsOf(processId);
            Sleep(10);
        }
        EXPECT_TRUE(seen.empty()) << "Webstarter showed a window";
        DebuggeeResult run = webstarter.Finish();
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(0u, run.exitCode);
        ASSERT_EQ(4u, run.messages.size()) << Join(run.messages);
        const std::string installFailure =
            "installDesktopClient: Failed to execute the process: GLE=";
        EXPECT_EQ(0u, run.messages[1].find(installFailure)) << run.messages[1];
        EXPECT_NE(std::string::npos, run.messages[1].find(" - " + installer + " -silent "));
        EXPECT_EQ(0u, run.messages[2].find(c.launchFailure)) << run.messages[2];
        EXPECT_EQ(0u, run.messages[3].find("WinMain: Failed to launch Vezuva Riruvu: "));
    }
}

TEST_F(WebstarterTest, InstallerPathIsQuotedBelowVersionSix) {
    orvex_test::ReportedWindowsVersion xp(L"Webstarter.exe", L"winxp");
    // A product folder with a space, and a program where an unquoted path
    // would be cut at that space.
    Installation spaced(L"Orvex Server");
    std::wstring decoy = spaced.dir() / L"Orvex.exe";
    ASSERT_TRUE(CopyFileW(spaced.NativeClient().c_str(), decoy.c_str(), FALSE));
    registry.Set(L"RootPath", spaced.Root());
    registry.Set(L"PortalClient", spaced.InstalledPortalClient());
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-dc -register"));
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);

    std::vector<RecordedStart> installs = spaced.InstallerStarts();
    ASSERT_EQ(1u, installs.size()) << Join(run.messages);
    std::string root = Narrow(spaced.Root());
    EXPECT_EQ(Quote(Narrow(spaced.Installer())) + " -silent -eulaAccepted -location " +
                  Quote(root.substr(0, root.size() - 1)) + " " + Quote(Narrow(spaced.Package())),
              installs[0].commandLine);
    EXPECT_EQ(2u, run.programsStarted) << "the installer and the portal client";
    EXPECT_TRUE(spaced.NativeStarts().empty());
    // Below version 6 "register" needs no elevation: CreateProcessA passed
    // the arguments alone, so the older path was taken.
    std::vector<RecordedStart> portal = spaced.PortalStarts();
    ASSERT_EQ(1u, portal.size());
    EXPECT_EQ(0u, portal[0].commandLine.find(" -register -socketport ")) << portal[0].commandLine;
}

}  // namespace
