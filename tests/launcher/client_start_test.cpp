#include "client_start.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallerCommand, FolderLosesOneTrailingBackslashInsideTheQuotes) {
    struct Case {
        const char* root;
        const char* location;
    } cases[] = {
        {"C:\\Orvex\\", "C:\\Orvex"},
        {"C:\\Orvex", "C:\\Orvex"},
        {"C:\\Orvex\\\\", "C:\\Orvex\\"},
        {"C:\\Program Files\\Orvex Server\\", "C:\\Program Files\\Orvex Server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        InstallerCommand command = makeInstallerCommand(c.root);
        std::string root = c.root;
        std::string package = root + "Programs\\AIR_Win_installer_files\\Orvex Server-client.air";
        EXPECT_EQ(root + "Programs\\AIR_Win_installer_files\\Adobe AIR Installer.exe",
                  command.installer);
        EXPECT_EQ(package, command.package);
        EXPECT_EQ(std::string("-silent -eulaAccepted -location \"") + c.location + "\" \"" +
                      package + "\"",
                  command.parameters);
        EXPECT_EQ("\"" + command.installer + "\" " + command.parameters, command.commandLine);
    }
}

TEST(Elevation, OnlyForRegisterFromVersionSix) {
    struct Case {
        DWORD major;
        const char* arguments;
        bool elevate;
    } cases[] = {
        {6, " -register -socketport 28000", true},
        {10, " -config c.xml -register", true},
        {6, "-register", true},
        {5, " -register -socketport 28000", false},
        {6, " -socketport 28000", false},
        {6, " -portal -registered", true},  // " -register" is a prefix of it
        {6, " -portal x-register", false},
        {6, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + " '" + c.arguments + "'");
        EXPECT_EQ(c.elevate, wantsElevation(c.major, c.arguments));
    }
}

TEST(NativeClientCommandLine, QuotedPathThenArguments) {
    EXPECT_EQ("\"C:\\Orvex\\client.exe\" -h h1",
              makeNativeClientCommandLine("C:\\Orvex\\client.exe", " -h h1"));
    EXPECT_EQ("\"C:\\a b\\c.exe\"", makeNativeClientCommandLine("C:\\a b\\c.exe", ""));
}

}  // namespace
