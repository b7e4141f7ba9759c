#include "debug_output.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug_capture.h"

namespace {

std::string Format(const char* format, ...) {
    char buffer[win32::kDebugMessageSize];
    std::memset(buffer, 'Z', sizeof buffer);
    va_list args;
    va_start(args, format);
    const size_t length = win32::FormatDebugMessage(buffer, format, args);
    va_end(args);
    EXPECT_EQ('\0', buffer[win32::kDebugMessageSize - 1]);
    EXPECT_EQ(std::strlen(buffer), length);
    return std::string(buffer);
}

void WriteMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    win32::WriteDebugMessage(format, args);
    va_end(args);
}

TEST(DebugMessage, FormatsWithPrintfRulesAndCutsAt1023Characters) {
    EXPECT_EQ("createConnection: bind failed on port 28001: 10048\n",
              Format("createConnection: bind failed on port %s: %d\n", "28001", 10048));
    EXPECT_EQ("", Format(nullptr));
    const struct {
        size_t length;
        size_t expected;
    } cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {40000, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string data(c.length, 'd');
        EXPECT_EQ(std::string(c.expected, 'd'), Format("%s", data.c_str()));
    }
}

TEST(DebugMessage, WritesTheMessageAsFormattedAndNothingForNull) {
    DebugCapture capture;
    std::string data(70000, 'q');
    WriteMessage("launchNativeClient: Failed to create the process: GLE=%d - %s\n", 206,
                 data.c_str());
    WriteMessage(nullptr);
    WriteMessage("WinMain: Generic Exception\n");
    std::string head = "launchNativeClient: Failed to create the process: GLE=206 - ";
    EXPECT_EQ((std::vector<std::string>{head + std::string(1023 - head.size(), 'q'),
                                        "WinMain: Generic Exception\n"}),
              capture.messages());
}

TEST(DebugLine, OneLineWithTheOperationAtMost1023Characters) {
    const std::string longPath(2000, 'p');
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"short", "C:\\x", "op: C:\\x\n"},
        {"empty", "", "op: \n"},
        {"cut, still ended by a line feed", longPath, "op: " + longPath.substr(0, 1018) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugCapture debug;
        win32::DebugOutput("op", "%s", c.text.c_str());
        EXPECT_EQ(debug.messages(), std::vector<std::string>{c.expected});
    }
}

// The cut keeps whole characters of the code page it is given.
TEST(CharacterBoundaryCut, KeepsLeadAndTrailBytesTogether) {
    // 0x95 0x5C is one character in code page 932 (its trail byte is a
    // backslash); 0x82 0xA0 another; 0xA6 a single-byte katakana.
    const std::string sjis = "ab\x95\x5C\x82\xA0\xA6";
    // U+00E9 (2 bytes), U+8868 (3 bytes), U+1F600 (4 bytes).
    const std::string utf8 = "a\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80";
    const struct {
        const char* name;
        unsigned codePage;
        const std::string& text;
        size_t limit;
        size_t expected;
    } cases[] = {
        {"932, fits", 932, sjis, 7, 7},
        {"932, cut after a single byte", 932, sjis, 2, 2},
        {"932, cut inside a character", 932, sjis, 3, 2},
        {"932, cut after a character", 932, sjis, 4, 4},
        {"932, cut inside the second character", 932, sjis, 5, 4},
        {"932, cut before the katakana", 932, sjis, 6, 6},
        {"1252 has no lead bytes", 1252, sjis, 3, 3},
        {"UTF-8, inside the two-byte sequence", CP_UTF8, utf8, 2, 1},
        {"UTF-8, after it", CP_UTF8, utf8, 3, 3},
        {"UTF-8, inside the three-byte sequence", CP_UTF8, utf8, 5, 3},
        {"UTF-8, inside the four-byte sequence", CP_UTF8, utf8, 9, 6},
        {"UTF-8, nothing to cut", CP_UTF8, utf8, 10, 10},
        {"a trail byte alone stays a character", 932, std::string("\x5C\x95", 2), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected,
                  win32::CharacterBoundaryCut(c.text.data(), c.text.size(), c.limit, c.codePage));
    }
}

}  // namespace
