// Rendered option values must come back whole from the Windows command-line
// parser: checked against the real CommandLineToArgvW.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "options.h"
#include "test_support.h"

namespace {

// The arguments CommandLineToArgvW finds in a rendered option text, after
// the program name that it treats by rules of its own.
std::vector<std::wstring> Split(const UTL_String& rendered) {
    std::wstring line = L"prog" + orvex_test::Widen(rendered.getNarrow(), CP_ACP);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> out;
    if (argv == nullptr) return out;
    for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
    LocalFree(argv);
    return out;
}

struct QuoteCase {
    const char* value;
    const char* expected;
};

const QuoteCase kQuoteCases[] = {
    {"", "\"\""},
    {"abc", "abc"},
    {"a\\b\\", "a\\b\\"},
    {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
    {"a b", "\"a b\""},
    {"a\tb", "\"a\tb\""},
    {"a\nb", "a\nb"},  // only spaces and tabs separate arguments
    {"\"", "\"\\\"\""},
    {"\" a", "\"\\\" a\""},
    {"a\\\"b", "\"a\\\\\\\"b\""},
    {"a\\\\ b", "\"a\\\\ b\""},
    {"a b\\\\", "\"a b\\\\\\\\\""},
    {"\"\"", "\"\\\"\\\"\""},
    {"caf\xe9 \x80", "\"caf\xe9 \x80\""},
};

TEST(QuoteArgument, RendersOneArgument) {
    for (const QuoteCase& c : kQuoteCases) {
        SCOPED_TRACE(c.value);
        UTL_String quoted = quoteArgument(UTL_String(c.value));
        EXPECT_STREQ(c.expected, quoted.getNarrow());
        std::vector<std::wstring> args = Split(UTL_String(" ") + quoted);
        ASSERT_EQ(1u, args.size());
        EXPECT_EQ(orvex_test::Widen(c.value, CP_ACP), args[0]);
    }
}

TEST(QuoteArgument, WideValuesRenderInTheAnsiCodePage) {
    EXPECT_STREQ("\"\xe9 \xfc\"", quoteArgument(UTL_String(L"\u00e9 \u00fc")).getNarrow());
    EXPECT_STREQ("\"\"",
                 quoteArgument(UTL_String(static_cast<const wchar_t*>(nullptr))).getNarrow());
}

// Values made of the characters that quoting has to get right: spaces, tabs,
// quotes, runs of backslashes (also at the end), code page 1252 letters and
// the characters of the option syntax.
std::string GenerateValue(std::mt19937& random) {
    static const char* const kPieces[] = {
        " ", "\t", "\"", "\\",   "\\\\", "\\\\\\", "a",    "Z",    "0",
        "-", "=",  "&",  "\xe9", "\xfc", "\x80",   "\\\"", "\"\"", "  ",
    };
    const size_t pieceCount = sizeof kPieces / sizeof kPieces[0];
    std::uniform_int_distribution<int> length(1, 12);
    std::uniform_int_distribution<size_t> piece(0, pieceCount - 1);
    std::string value;
    for (int n = length(random); n > 0; --n) value += kPieces[piece(random)];
    return value;
}

TEST(BuildCommandLineProperty, EveryValueComesBackWholeInTableOrder) {
    std::mt19937 random(20261218);
    std::bernoulli_distribution coin(0.5);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ClientOptions options("");
        // Name and value of every rendered option, in table order.
        std::vector<std::wstring> expected;
        for (uint32_t i = 0; i < options.getCount(); ++i) {
            OptionRecord& r = const_cast<OptionRecord&>(options.record(i));
            if ((r.targetMask & TARGET_NATIVE_CLIENT) == 0 || !coin(random)) continue;
            std::string value = r.takesValue ? GenerateValue(random) : "";
            options.setValue(&r, UTL_String(value.c_str()));
            expected.push_back(L"-" + orvex_test::Widen(*r.shortName ? r.shortName : r.longName));
            if (r.takesValue) expected.push_back(orvex_test::Widen(value, CP_ACP));
        }
        UTL_String rendered = options.buildCommandLine(TARGET_NATIVE_CLIENT, true);
        SCOPED_TRACE(rendered.getNarrow());
        EXPECT_EQ(expected, Split(rendered));
    }
}

}  // namespace
