// Under code page 932 a long message must not end in half a character: an
// installer path of 700 x U+8868 (0x95 0x5C each) is longer than a message.
#include "debug_output.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "debug_capture.h"

namespace {

bool IsWholeText(const std::string& text) {
    return text.empty() || MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

void WriteMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    win32::WriteDebugMessage(format, args);
    va_end(args);
}

TEST(DebugOutputCp932, ALongMessageIsCutBetweenTwoCharacters) {
    ASSERT_EQ(932u, GetACP());
    std::string path;
    for (int i = 0; i < 700; ++i) path += "\x95\x5C";
    // An odd head puts the 1023rd byte of the message on a lead byte.
    for (const char* head : {"x", "xy"}) {
        SCOPED_TRACE(head);
        DebugCapture debug;
        win32::DebugOutput("runHostInstaller", "Failed to create the process: GLE=2 - %s%s", head,
                           path.c_str());
        WriteMessage("launchNativeClient: %s%s", head, path.c_str());
        std::vector<std::string> messages = debug.messages();
        ASSERT_EQ(2u, messages.size());
        const std::string& line = messages[0];
        ASSERT_FALSE(line.empty());
        EXPECT_EQ('\n', line.back());
        EXPECT_LE(line.size(), 1023u);
        EXPECT_GE(line.size(), 1022u) << "at most one byte is given up";
        EXPECT_TRUE(IsWholeText(line.substr(0, line.size() - 1)));
        EXPECT_LE(messages[1].size(), 1023u);
        EXPECT_GE(messages[1].size(), 1022u);
        EXPECT_TRUE(IsWholeText(messages[1]));
    }
}

}  // namespace
