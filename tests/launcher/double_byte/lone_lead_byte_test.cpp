// Lone lead bytes under the double-byte code pages. A value from a launch
// message can end in a lead byte, or hold one before a quote, a space or
// "&"; the system's conversion of a command line (which CreateProcessA
// applies) takes such a byte together with the byte after it. Whatever the
// value, every option after it must still arrive whole.
//
// Built once per code page, with ORVEX_CODE_PAGE set to it; the program runs
// with a locale in its environment that gives it that ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_round_trip.h"
#include "listener.h"
#include "options.h"

namespace {

using round_trip::Piece;

// Text of one code page: whole double-byte characters (some with a trail
// byte that is an ASCII character elsewhere) and lead bytes to leave alone.
struct CodePageText {
    UINT codePage;
    std::vector<std::string> characters;
    std::vector<std::string> leadBytes;
    // Lead byte and a following ASCII byte that make no character in this
    // code page alone, beyond the quote, space and tab of every code page.
    std::vector<std::string> loneBeforeAscii;
};

const CodePageText kCodePages[] = {
    {932, {"\x95\x5c", "\x83\x7c", "\x93\xfa", "\xc3"}, {"\x81", "\x9f", "\xe0", "\xfc"}, {}},
    {936, {"\x81\x5c", "\xd6\xd0", "\xb9\x7c"}, {"\x81", "\xc3", "\xfe"}, {}},
    // 0x5C is no trail byte in 949.
    {949, {"\xb0\xa1", "\xc7\xd1", "\x81\x41"}, {"\x81", "\xb0", "\xfe"}, {"\xb0\\"}},
    {950, {"\xa5\x5c", "\xa4\xa4", "\xb3\x5c"}, {"\x81", "\xa4", "\xf9"}, {}},
};

const CodePageText& ThisCodePage() {
    for (const CodePageText& c : kCodePages) {
        if (c.codePage == ORVEX_CODE_PAGE) return c;
    }
    return kCodePages[0];
}

bool IsOneCharacter(const std::string& bytes) {
    wchar_t out[4];
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), out, 4) == 1;
}

#define SUITE_NAME_(cp) DoubleByte##cp
#define SUITE_NAME(cp) SUITE_NAME_(cp)

class DoubleByteCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(static_cast<UINT>(ORVEX_CODE_PAGE), GetACP())
            << "run this program with the locale of code page " << ORVEX_CODE_PAGE;
        // The table says what the code page says.
        const CodePageText& text = ThisCodePage();
        for (const std::string& c : text.characters) {
            ASSERT_TRUE(IsOneCharacter(c)) << "not one character: " << c;
        }
        for (const std::string& lead : text.leadBytes) {
            ASSERT_TRUE(IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(lead[0])));
            for (const char* after : {" ", "\"", "\t", "&"}) {
                ASSERT_FALSE(IsOneCharacter(lead + after));
            }
        }
        for (const std::string& pair : text.loneBeforeAscii) ASSERT_FALSE(IsOneCharacter(pair));
    }
};
using SUITE_NAME(ORVEX_CODE_PAGE) = DoubleByteCodePage;

TEST_F(SUITE_NAME(ORVEX_CODE_PAGE), EveryOptionArrivesWholeAfterAnyValue) {
    const CodePageText& text = ThisCodePage();
    std::vector<Piece> pieces = {" ", "\t", "\"", "\\", "\\\\", "a",
                                 "-", "=",  "&",  "|",  "\\\"", "  "};
    std::vector<Piece> endings;
    for (const std::string& c : text.characters) pieces.push_back(c.c_str());
    for (const std::string& lead : text.leadBytes) {
        for (const char* after : {" ", "\"", "\t"}) pieces.push_back({lead + after, after});
        endings.push_back({lead, ""});
    }
    for (const std::string& pair : text.loneBeforeAscii) {
        pieces.push_back({pair, pair.substr(1)});
        endings.push_back({pair, pair.substr(1)});
    }
    round_trip::CheckRandomOptionSets(20261400 + ORVEX_CODE_PAGE, pieces, endings);
}

TEST_F(SUITE_NAME(ORVEX_CODE_PAGE), LoneLeadByteInALaunchRequestTakesNoDelimiter) {
    const std::string lead = ThisCodePage().leadBytes[0];
    struct Case {
        const char* name;
        std::string request;
        const char* arguments;
    } cases[] = {
        {"at the end of the request", "app=calc&h=h1" + lead, " -h h1 -a calc  -u jdoe -p s3cret"},
        {"before the pair delimiter", "p=a" + lead + "&app=calc",
         " -p a -a calc  -u jdoe -p s3cret"},
        {"before the closing quote", "r=\"x" + lead + "\"&app=calc",
         " -a calc -r x  -u jdoe -p s3cret"},
        {"before a space in quotes", "r=\"x" + lead + " y\"", " -r \"x y\"  -u jdoe -p s3cret"},
        {"the whole value", "h=" + lead + "&app=calc", " -h \"\" -a calc  -u jdoe -p s3cret"},
    };
    ClientOptions launcher("-dc -u jdoe -p s3cret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.arguments,
                     buildLaunchArguments(UTL_String(c.request.c_str()), launcher).getNarrow());
    }
}

}  // namespace
