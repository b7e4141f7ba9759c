// What Webstarter.exe starts: the program that Windows really runs for a
// registry value, never a batch file; no command line longer than Windows
// takes; the launches of the stream whatever its cut points.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "debuggee.h"
#include "test_support.h"
#include "webstarter_harness.h"

using namespace orvex_test;

namespace {

// The messages of a run that start with prefix.
std::vector<std::string> MessagesStartingWith(const DebuggeeResult& run,
                                              const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& m : run.messages) {
        if (m.compare(0, prefix.size(), prefix) == 0) found.push_back(m);
    }
    return found;
}

TEST_F(WebstarterTest, BatchFilesAreJudgedByTheProgramThatReallyRuns) {
    // A batch file that leaves a mark when it runs, and values that would
    // have cmd.exe leave another one.
    const std::wstring ran = install.dir() / L"ran.txt";
    const std::wstring injected = install.dir() / L"injected.txt";
    const std::wstring batch = install.dir() / L"client.cmd";
    ASSERT_TRUE(WriteFileBytes(batch, "@echo RAN>" + Narrow(ran) + "\r\n"));
    const std::string inject = "x&echo.INJECTED>" + Narrow(injected);
    ASSERT_EQ(std::string::npos, inject.find(' ')) << "the values below hold no quotes";
    // In quotes, a request's value keeps its "&".
    const std::string page = "<launch>?app=\"" + inject + "\"</launch>";
    const std::wstring quoted = L"\"" + batch + L"\"";
    const std::wstring quoteInside = batch + L"\" x";
    // A product folder whose name holds a double quote: the installer's
    // command line then names the batch file.
    const std::wstring quotedRoot = install.dir() / L"client.cmd\" \\";
    struct Case {
        const char* name;
        const wchar_t* value;  // Client, PortalClient or RootPath
        std::wstring text;
        std::wstring arguments;
        std::string launch;   // sent as the portal client, with -nostart
        std::string failure;  // the start of the failure's message
        bool winxp;           // Windows XP: CreateProcessA for the installer
    } cases[] = {
        // The launcher's own quotes around a quoted value leave an empty
        // first token: nothing starts.
        {"Client in quotes", L"Client", quoted, L"-dc -nostart", page,
         "launchNativeClient: Failed to create the process: GLE=", false},
        {"Client with a quote inside", L"Client", quoteInside, L"-dc -nostart", page,
         "launchNativeClient: Failed to create the process: GLE=193 - ", false},
        {"PortalClient in quotes, elevated", L"PortalClient", quoted,
         L"-dc -register -portal " + Widen(inject), "",
         "launchDesktopClient: Failed to ShellExecute: GLE=193 - ", false},
        {"PortalClient with a quote inside, elevated", L"PortalClient", quoteInside,
         L"-dc -register -portal " + Widen(inject), "",
         "launchDesktopClient: Failed to ShellExecute: GLE=193 - ", false},
        {"RootPath with a quote, installer through the shell", L"RootPath", quotedRoot,
         L"-dc -portal " + Widen(inject), "",
         "installDesktopClient: Failed to execute the process: GLE=193 - ", false},
        {"RootPath with a quote, installer through CreateProcess", L"RootPath", quotedRoot,
         L"-dc -portal " + Widen(inject), "",
         "installDesktopClient: Failed to create the process: GLE=193 - ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRegistry fresh;
        fresh.Set(c.value, c.text);
        std::unique_ptr<ReportedWindowsVersion> xp;
        if (c.winxp) xp.reset(new ReportedWindowsVersion(L"Webstarter.exe", L"winxp"));
        DebuggeeResult run = c.launch.empty() ? RunDebuggee(WebstarterWith(c.arguments))
                                              : ServeAsPortalClient(c.arguments, {c.launch});
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
        EXPECT_EQ(1u, MessagesStartingWith(run, c.failure).size()) << Join(run.messages);
    }
    Sleep(500);
    EXPECT_FALSE(FileExists(ran));
    EXPECT_FALSE(FileExists(injected));
}

TEST_F(WebstarterTest, ValuesThatNameAProgramKeepStarting) {
    const std::wstring spaced = install.dir() / L"Orvex Client\\native client.exe";
    CreateDirectoryW((install.dir() / L"Orvex Client").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(install.NativeClient().c_str(), spaced.c_str(), FALSE));
    const std::wstring withoutExe = spaced.substr(0, spaced.size() - 4);
    struct Case {
        const char* name;
        std::wstring client;
    } cases[] = {
        {"path with spaces", spaced},
        {"path without .exe", withoutExe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((install.dir() / L"native.txt").c_str());
        registry.Set(L"Client", c.client);
        DebuggeeResult run = RunDebuggee(WebstarterWith(L"-h h1"));
        EXPECT_EQ(1u, run.exitCode) << Join(run.messages);
        ASSERT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 1; }));
        EXPECT_EQ((std::vector<std::string>{Narrow(c.client), "-h", "h1"}),
                  install.NativeStarts()[0].args);
    }

    // A quoted portal client started through the shell ("runas").
    registry.Set(L"PortalClient", L"\"" + install.PortalClient() + L"\"");
    install.WriteScript("hello\n");
    DebuggeeResult run = RunDebuggee(WebstarterWith(L"-dc -register"));
    EXPECT_EQ(0u, run.exitCode) << Join(run.messages);
    std::string record = install.PortalRecord();
    EXPECT_NE(std::string::npos, record.find("ECHO hello\nMATCH\n")) << record;
}

TEST_F(WebstarterTest, ADroppedLaunchDropsAllOfItselfWhereverTheStreamIsCut) {
    registry.Set(L"Client", install.NativeClient());
    // Longer than 64 KiB, with a launch message of its own in its tail:
    // both end at the first "</launch>".
    const std::string dropped =
        "<launch>?h=outer&app=" + std::string(65600, 'x') + HostLaunch("inner") + "tail</launch>";
    const std::string stream = dropped + HostLaunch("after");
    for (size_t cut : {500u, 512u, 4096u}) {
        SCOPED_TRACE(cut);
        DeleteFileW((install.dir() / L"native.txt").c_str());
        std::vector<std::string> sends;
        for (size_t at = 0; at < stream.size(); at += cut) sends.push_back(stream.substr(at, cut));
        DebuggeeResult run = ServeAsPortalClient(L"-dc -nostart", sends);
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ(
            std::vector<std::string>{
                "createConnection: Dropped a launch message longer than 65536 bytes\n"},
            MessagesStartingWith(run, "createConnection: Dropped"));
        WaitUntil([&] { return !install.NativeStarts().empty(); });
        Sleep(200);
        EXPECT_EQ(std::vector<std::string>{"after"}, NativeHosts(install));
    }
}

TEST_F(WebstarterTest, EveryReceiveOfALongMessageIsLogged) {
    std::string message;
    for (int i = 0; i < 600; ++i) message += static_cast<char>('a' + i % 26);
    DebuggeeResult run = ServeAsPortalClient(L"-dc -nostart", {message});
    EXPECT_EQ(0u, run.exitCode);
    // One receive takes at most 512 bytes; each is logged with its bytes,
    // and each echo with its count.
    std::vector<std::string> expected;
    std::string joined;
    for (size_t i = 2; i + 1 < run.messages.size(); i += 2) {
        const std::string& m = run.messages[i];
        const std::string prefix = "createConnection: Bytes received: ";
        ASSERT_EQ(0u, m.find(prefix)) << m;
        const std::string data =
            m.substr(m.find(" - Data: ") + 9, m.size() - m.find(" - Data: ") - 10);
        EXPECT_GE(512u, data.size());
        EXPECT_EQ(prefix + std::to_string(data.size()) + " - Data: " + data + "\n", m);
        EXPECT_EQ("createConnection: Bytes sent: " + std::to_string(data.size()) + "\n",
                  run.messages[i + 1]);
        joined += data;
    }
    EXPECT_EQ(message, joined) << Join(run.messages);
    EXPECT_LT(4u, run.messages.size()) << "600 bytes take more than one receive";
}

// A launch whose native-client command line, "<client>" -h <value> and the
// space before the launcher's own (none here), is length characters long
// with its terminator.
std::string LaunchOfCommandLineLength(const std::string& client, size_t length) {
    const size_t fixed = 2 + client.size() + 4 + 1 + 1;
    return "<launch>?h=" + std::string(length - fixed, 'v') + "</launch>";
}

TEST_F(WebstarterTest, NoNativeClientStartsWithACommandLineLongerThanWindowsTakes) {
    registry.Set(L"Client", install.NativeClient());
    const std::string client = Narrow(install.NativeClient());
    DebuggeeResult run = ServeAsPortalClient(
        L"-dc -nostart", {LaunchOfCommandLineLength(client, 32768),
                          LaunchOfCommandLineLength(client, 32767), HostLaunch("after")});
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ((std::vector<std::string>{
                  "launchNativeClient: Command line too long: 32768 characters, at most 32767\n"}),
              MessagesStartingWith(run, "launchNativeClient"));
    ASSERT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 2; }));
    Sleep(200);
    std::vector<RecordedStart> starts = install.NativeStarts();
    ASSERT_EQ(2u, starts.size());
    // The one at the limit started with its whole command line.
    for (const RecordedStart& start : starts) {
        if (start.args.size() > 2 && start.args[2] != "after") {
            EXPECT_EQ(32766u, start.commandLine.size());
            EXPECT_EQ(std::string(32766 - client.size() - 7, 'v'), start.args[2]);
        }
    }
    const std::vector<std::string> hosts = NativeHosts(install);
    EXPECT_EQ(1, std::count(hosts.begin(), hosts.end(), "after"));
}

}  // namespace
