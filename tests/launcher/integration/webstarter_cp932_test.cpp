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
    DebuggeeResult run = RunDebuggee(WebstarterWith(L"-u \u65e5\u672c -h x"));
    EXPECT_EQ(1u, run.exitCode) << Join(run.messages);
    ASSERT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 1; }));
    EXPECT_EQ(
        (std::vector<std::string>{Narrow(install.NativeClient()), "-h", "x", "-u", "\u65e5\u672c"}),
        install.NativeStarts()[0].args);
}

TEST_F(Cp932WebstarterTest, LaunchValueKeepsTheLaunchersOwnOptions) {
    registry.Set(L"Client", install.NativeClient());
    Debuggee webstarter(WebstarterWith(L"-dc -nostart -p secret"), 20000);
    int port = WaitForCreatedPort(webstarter);
    ASSERT_NE(0, port);
    {
        Socket peer(ConnectTo(port));
        ASSERT_NE(INVALID_SOCKET, peer.get());
        // Code page 932 bytes; the second byte of the last character is 0x5C.
        const std::string launch = "<launch>?user=\"a \x95\x5c\"&host=h1</launch>";
        EXPECT_EQ(launch, RoundTrip(peer.get(), launch));
        EXPECT_EQ(0, CloseGracefully(peer.get()));
    }
    EXPECT_EQ(0u, webstarter.Finish().exitCode);
    ASSERT_TRUE(WaitUntil([&] { return install.NativeStarts().size() == 1; }));
    EXPECT_EQ((std::vector<std::string>{Narrow(install.NativeClient()), "-h", "h1", "-u",
                                        "a \u8868", "-p", "secret"}),
              install.NativeStarts()[0].args);
}

}  // namespace
