// Rendered option values must come back whole from the Windows command-line
// parser: checked against the real CommandLineToArgvW.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_round_trip.h"
#include "options.h"
#include "test_support.h"

namespace {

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
    for (const QuoteCase& c : kQuoteCases) round_trip::ExpectQuoted(c.value, c.expected);
}

TEST(QuoteArgument, WideValuesRenderInTheAnsiCodePage) {
    EXPECT_STREQ("\"\xe9 \xfc\"", quoteArgument(UTL_String(L"\u00e9 \u00fc")).getNarrow());
    EXPECT_STREQ("\"\"",
                 quoteArgument(UTL_String(static_cast<const wchar_t*>(nullptr))).getNarrow());
}

// Values made of the characters that quoting has to get right: spaces, tabs,
// quotes, runs of backslashes (also at the end), code page 1252 letters and
// the characters of the option syntax.
TEST(BuildCommandLineProperty, EveryValueComesBackWholeInTableOrder) {
    round_trip::CheckRandomOptionSets(
        20261218, {" ", "\t", "\"", "\\", "\\\\", "\\\\\\", "a", "Z", "0", "-", "=", "&", "\xe9",
                   "\xfc", "\x80", "\\\"", "\"\"", "  "});
}

}  // namespace
