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

}  // namespace
