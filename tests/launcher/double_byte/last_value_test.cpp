// "The last value wins" under the double-byte code pages: a value that
// equals the stored one ignoring the case of its ASCII letters keeps the
// stored text, but the trail byte of a double-byte character is no letter
// even where it has the value of one.
//
// Built once per code page, with ORVEX_CODE_PAGE set to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "options.h"

namespace {

// Two characters of one code page whose trail bytes are "A" and "a".
struct TrailBytePair {
    UINT codePage;
    const char* upper;
    const char* lower;
};

const TrailBytePair kPairs[] = {
    {932, "\x83\x41", "\x83\x61"},  // katakana a and di
    {936, "\xb0\x41", "\xb0\x61"},
    {949, "\xb0\x41", "\xb0\x61"},
    {950, "\xa4\x41", "\xa4\x61"},
};

const TrailBytePair& ThisCodePage() {
    for (const TrailBytePair& p : kPairs) {
        if (p.codePage == ORVEX_CODE_PAGE) return p;
    }
    return kPairs[0];
}

std::wstring Converted(const std::string& bytes) {
    wchar_t out[4] = {};
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                static_cast<int>(bytes.size()), out, 4);
    return std::wstring(out, n > 0 ? n : 0);
}

#define SUITE_NAME_(cp) LastValue##cp
#define SUITE_NAME(cp) SUITE_NAME_(cp)

class LastValueCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(static_cast<UINT>(ORVEX_CODE_PAGE), GetACP());
        const TrailBytePair& pair = ThisCodePage();
        ASSERT_EQ(1u, Converted(pair.upper).size()) << "one character";
        ASSERT_EQ(1u, Converted(pair.lower).size()) << "one character";
        ASSERT_NE(Converted(pair.upper), Converted(pair.lower));
    }
};
using SUITE_NAME(ORVEX_CODE_PAGE) = LastValueCodePage;

TEST_F(SUITE_NAME(ORVEX_CODE_PAGE), DoubleByteCharactersAreComparedWhole) {
    const std::string upper = ThisCodePage().upper;
    const std::string lower = ThisCodePage().lower;
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        std::string kept;
    } cases[] = {
        {"trail bytes that differ as A and a", upper, lower, lower},
        {"the other way round", lower, upper, upper},
        {"ASCII letters around them still fold", "Ab" + upper + "C", "aB" + upper + "c",
         "Ab" + upper + "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientOptions options("");
        OptionRecord* user = options.findOption(UTL_String("u"));
        ASSERT_NE(nullptr, user);
        options.setValue(user, UTL_String(c.first.c_str()));
        options.setValue(user, UTL_String(c.second.c_str()));
        EXPECT_EQ(c.kept, user->value);
    }
    // Through the command line: -u <upper> -u <lower>.
    ClientOptions parsed(("-u " + upper + " -u " + lower).c_str());
    EXPECT_STREQ((" -u " + lower).c_str(),
                 parsed.buildCommandLine(TARGET_NATIVE_CLIENT, true).getNarrow());
}

}  // namespace
