// Webstarter.exe under code page 932 (Japanese), where the trail byte of a
// double-byte character can be 0x5C, a backslash in ASCII.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuggee.h"
#include "test_support.h"
#include "webstarter_harness.h"

using namespace orvex_test;

namespace {

// The test program and so Webstarter, which inherits its environment, run
// with LC_ALL=ja_JP.UTF-8: Wine gives a process the ANSI code page of the
// locale in its Unix environment. The command lines are given from here,
// through CreateProcessW: Wine would garble non-ASCII text of a Linux argv.
class Cp932WebstarterTest : public WebstarterTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(932u, GetACP()) << "run this program with LC_ALL=ja_JP.UTF-8 in its environment";
    }
};

TEST_F(Cp932WebstarterTest, CommandLineValueKeepsTheNextOption) {
    registry.Set(L"Client", install.NativeClient());
    WebstarterRun run = RunWebstarter(WebstarterWith(L"-u \u65e5\u672c -h x"));
    EXPECT_EQ(1u, run.exitCode) << Join(run.messages);
    ASSERT_EQ(1u, install.NativeStarts().size());
    EXPECT_EQ(
        (std::vector<std::string>{Narrow(install.NativeClient()), "-h", "x", "-u", "\u65e5\u672c"}),
        install.NativeStarts()[0].args);
}

TEST_F(Cp932WebstarterTest, LaunchValueKeepsTheLaunchersOwnOptions) {
    registry.Set(L"Client", install.NativeClient());
    // Code page 932 bytes; the second byte of the last character is 0x5C.
    const std::string launch = "<launch>?user=\"a \x95\x5c\"&host=h1</launch>";
    EXPECT_EQ(0u, ServeAsPortalClient(L"-dc -nostart -p secret", {launch}).exitCode);
    ASSERT_EQ(1u, install.NativeStarts().size());
    EXPECT_EQ((std::vector<std::string>{Narrow(install.NativeClient()), "-h", "h1", "-u",
                                        "a \u8868", "-p", "secret"}),
              install.NativeStarts()[0].args);
}

TEST_F(Cp932WebstarterTest, LoneLeadByteInALaunchValueKeepsEveryBoundary) {
    registry.Set(L"Client", install.NativeClient());
    const std::string client = Narrow(install.NativeClient());
    const std::vector<std::string> own = {"-u", "jdoe", "-p", "s3cret"};
    struct Case {
        const char* name;
        std::string launch;
        std::vector<std::string> args;  // before Webstarter's own options
    } cases[] = {
        // UTF-8 from the page: "ß" is C3 9F, and 9F is a lead byte in 932.
        {"quoted value ending in a lead byte",
         "<launch>x?h=h1&app=viewer&r=\"Datei Gro\xc3\x9f\"</launch>",
         {"-h", "h1", "-a", "viewer", "-r", "Datei Gro\uff83"}},
        {"unquoted value ending in a lead byte",
         "<launch>x?app=calc&h=h1\x81</launch>",
         {"-h", "h1", "-a", "calc"}},
        {"lead byte before the pair delimiter",
         "<launch>x?p=a\x81&app=calc</launch>",
         {"-p", "a", "-a", "calc"}},
        {"lead byte before the closing quote of the request",
         "<launch>x?r=\"b\x81\"&h=h2</launch>",
         {"-h", "h2", "-r", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW((install.dir() / L"native.txt").c_str());
        EXPECT_EQ(0u, ServeAsPortalClient(L"-dc -nostart -u jdoe -p s3cret", {c.launch}).exitCode);
        ASSERT_EQ(1u, install.NativeStarts().size());
        std::vector<std::string> expected = {client};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ(expected, install.NativeStarts()[0].args)
            << install.NativeStarts()[0].commandLine;
    }
}

TEST_F(Cp932WebstarterTest, TheLastOfTwoDoubleByteValuesWins) {
    // "\u30a2" and "\u30c2" are 83 41 and 83 61: their trail bytes differ as
    // "A" and "a" do.
    registry.Set(L"Client", install.NativeClient());
    DebuggeeResult run = RunDebuggee(WebstarterWith(L"-u \u30a2 -u \u30c2"));
    EXPECT_EQ(1u, run.exitCode) << Join(run.messages);
    ASSERT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 1; }));
    EXPECT_EQ((std::vector<std::string>{Narrow(install.NativeClient()), "-u", "\u30c2"}),
              install.NativeStarts()[0].args);
}

TEST_F(Cp932WebstarterTest, CommandLineLengthIsCountedAsWindowsReceivesIt) {
    // Two bytes of code page 932 are one UTF-16 unit: a command line of
    // more than 32,767 bytes that converts to 32,767 units (terminator
    // included) starts, one unit more does not.
    registry.Set(L"Client", install.NativeClient());
    const std::string client = Narrow(install.NativeClient());
    const std::string nihon = "\x93\xfa";  // one character
    // "<client>" -h <value> and one space: client + 8 units with the
    // terminator, the value's ASCII half and its characters.
    auto launch = [&](size_t units) {
        const size_t characters = 16000;
        std::string value(units - client.size() - 8 - characters, 'v');
        for (size_t i = 0; i < characters; ++i) value += nihon;
        return "<launch>?h=" + value + "</launch>";
    };
    DebuggeeResult run = ServeAsPortalClient(L"-dc -nostart", {launch(32768), launch(32767)});
    EXPECT_EQ(0u, run.exitCode);
    std::vector<std::string> refusals;
    for (const std::string& m : run.messages) {
        if (m.compare(0, 19, "launchNativeClient:") == 0) refusals.push_back(m);
    }
    EXPECT_EQ((std::vector<std::string>{
                  "launchNativeClient: Command line too long: 32768 characters, at most 32767\n"}),
              refusals);
    ASSERT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 1; }));
    Sleep(200);
    ASSERT_EQ(1u, install.NativeStarts().size());
    const std::vector<std::string> args = install.NativeStarts()[0].args;
    ASSERT_EQ(3u, args.size());
    const std::string value = launch(32767).substr(11, launch(32767).size() - 20);
    EXPECT_TRUE(Narrow(Widen(value, 932), CP_UTF8) == args[2])
        << "the value of " << value.size() << " bytes arrived as " << args[2].size()
        << " bytes of UTF-8";
}

}  // namespace
