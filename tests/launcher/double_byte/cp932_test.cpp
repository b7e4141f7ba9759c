// The launcher's parsing and rendering under code page 932 (Japanese), where
// the trail byte of a double-byte character can be 0x5C, a backslash in
// ASCII, or 0x7C, a vertical bar. The program runs with LC_ALL=ja_JP.UTF-8:
// Wine gives a process the ANSI code page of the locale in its environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_round_trip.h"
#include "listener.h"
#include "options.h"
#include "tokens.h"

namespace {

// Code page 932 bytes.
#define SO "\x83\x5c"             // katakana so, trail byte 0x5C
#define HYO "\x95\x5c"            // "table", trail byte 0x5C
#define NOU "\x94\x5c"            // "ability", trail byte 0x5C
#define PO "\x83\x7c"             // katakana po, trail byte 0x7C
#define NIHON "\x93\xfa\x96\x7b"  // "Japan", two characters

class CodePage932 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(932u, GetACP()) << "run this program with LC_ALL=ja_JP.UTF-8 in its environment";
    }
};

TEST_F(CodePage932, QuotingLeavesTrailBytesAlone) {
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {HYO, HYO},
        {NIHON, NIHON},
        {"a " HYO, "\"a " HYO "\""},
        {HYO "\"", "\"" HYO "\\\"\""},
        {"a " SO "\\", "\"a " SO "\\\\\""},
        {"\\" NOU " " PO "|", "\"\\" NOU " " PO "|\""},
    };
    for (const Case& c : cases) round_trip::ExpectQuoted(c.value, c.expected);
}

TEST_F(CodePage932, EveryValueComesBackWholeInTableOrder) {
    round_trip::CheckRandomOptionSets(20261932, {" ", "\t", "\"", "\\", "\\\\", "a", "-", "=", "&",
                                                 "|", SO, HYO, NOU, PO, NIHON, "\\\"", "  "});
}

TEST_F(CodePage932, TokensEndOnlyAtWholeCharacters) {
    struct Case {
        const char* name;
        const char* text;
        const char* delimiters;
        std::vector<std::string> expected;
    } cases[] = {
        {"trail bytes are no delimiters", SO "\\" HYO "|" PO " x", "\\| ", {SO, HYO, PO, "x"}},
        {"quoted section with a trail byte 0x5C", "\"a " HYO "\" b", " ", {"a " HYO, "b"}},
        {"pairs", "user=\"a " HYO "\"&host=h1", "&", {"user=\"a " HYO "\"", "host=h1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UTL_String narrow(c.text);
        for (const UTL_String& text : {narrow, UTL_String(narrow.getWide())}) {
            EXPECT_EQ(c.expected, AllTokens(text, c.delimiters))
                << (text.getKind() == UTL_String::WIDE ? "wide" : "narrow");
        }
    }
}

TEST_F(CodePage932, CommandLineValueKeepsTheNextOption) {
    ClientOptions options("-u " NIHON " -h x");
    EXPECT_STREQ(" -h x -u " NIHON,
                 options.buildCommandLine(TARGET_NATIVE_CLIENT, true).getNarrow());
}

TEST_F(CodePage932, LaunchValueKeepsTheLaunchersOwnOptions) {
    ClientOptions launcher("-dc -p secret");
    EXPECT_STREQ(
        " -h h1 -u \"a " HYO "\"  -p secret",
        buildLaunchArguments(UTL_String("user=\"a " HYO "\"&host=h1"), launcher).getNarrow());
}

}  // namespace
