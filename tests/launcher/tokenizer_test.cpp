/*
 * Runs a Tokenizer over short texts and checks where it cuts them, how it treats quotes and what
 * it gives once the text is used up. A table of cases goes through AllTokens twice, as narrow and
 * as wide text, so one list of expected tokens covers both. The later tests call nextToken and
 * charAt directly, because there the form of the text, the order of calls or a change of
 * delimiters matters.
 */
#include "tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tokens.h"

namespace {

struct TokenCase {
    const char* name;
    const char* text;
    const char* delimiters;
    std::vector<std::string> expected;
};

// Quotes are dropped when the quoted section is the whole token and stay when other text is joined
// to it. In "a""b c" d the first section ends after a, so the second pair protects nothing and the
// space inside it cuts the token.
const TokenCase kTokenCases[] = {
    {"delimiters around and between", "  a \t b\r\n", " \t\r\n", {"a", "b"}},
    {"no delimiter", "abc", " ", {"abc"}},
    {"runs of delimiters count as one", "a&&&b&", "&", {"a", "b"}},
    {"quoted section is one token without its quotes", "\"a b\" c", " ", {"a b", "c"}},
    {"quotes inside a token stay", "x\"a b\"y z", " ", {"x\"a b\"y", "z"}},
    {"token running on after the closing quote", "\"a b\"c d", " ", {"\"a b\"c", "d"}},
    {"only the first quoted section is protected", "\"a\"\"b c\" d", " ", {"\"a\"\"b", "c\"", "d"}},
    {"unpaired quote", "\"a b", " ", {"\"a", "b"}},
    {"delimiter inside quotes", "a=\"1&2\"&b=3", "&", {"a=\"1&2\"", "b=3"}},
    {"quote as the delimiter", "a\"b\"\"c", "\"", {"a", "b", "c"}},
    {"empty pair of quotes", "\"\" x", " ", {"", "x"}},
    {"lone quote", "\"", " ", {"\""}},
    {"empty text", "", " ", {}},
    {"empty delimiter set", " a b ", "", {" a b "}},
};

TEST(Tokenizer, SplitsNarrowAndWideTextAlike) {
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, AllTokens(UTL_String(c.text), c.delimiters));
        UTL_String wide(UTL_String(c.text).getWide());
        EXPECT_EQ(c.expected, AllTokens(wide, c.delimiters));
    }
}

TEST(Tokenizer, TokensKeepTheTextsRepresentation) {
    Tokenizer tokenizer(UTL_String(L"\u00e9t\u00e9 \"\u20ac x\""));
    UTL_String first = tokenizer.nextToken(UTL_String(" "));
    EXPECT_EQ(UTL_String::WIDE, first.getKind());
    EXPECT_STREQ(L"\u00e9t\u00e9", first.getWide());
    UTL_String second = tokenizer.nextToken(UTL_String(" "));
    EXPECT_STREQ(L"\u20ac x", second.getWide());
    EXPECT_TRUE(tokenizer.atEnd());
    // An empty token does not by itself mean the end, since an empty pair of quotes gives one too;
    // a loop has to ask atEnd as well.
    EXPECT_EQ(0u, tokenizer.nextToken(UTL_String(" ")).getLength());
}

TEST(Tokenizer, CharAtReadsTheNarrowForm) {
    Tokenizer tokenizer(UTL_String(L"a\u00e9\u20ac"));
    EXPECT_EQ('a', tokenizer.charAt(0));
    EXPECT_EQ('\xe9', tokenizer.charAt(1));
    // The euro sign narrows to the single byte 0x80, as in Windows code page 1252.
    EXPECT_EQ('\x80', tokenizer.charAt(2));
    EXPECT_EQ(0, tokenizer.charAt(3));
    EXPECT_EQ(0, tokenizer.charAt(0xFFFFFFFFu));

    Tokenizer empty{UTL_String()};
    EXPECT_EQ(0, empty.charAt(0));
    EXPECT_TRUE(empty.atEnd());
}

TEST(Tokenizer, DelimitersMayChangeBetweenTokens) {
    Tokenizer tokenizer(UTL_String("-portal \"a\"b c\" -dc"));
    const UTL_String whitespace(" ");
    EXPECT_STREQ("-portal", tokenizer.nextToken(whitespace).getNarrow());
    EXPECT_STREQ("\"a\"b", tokenizer.nextToken(whitespace).getNarrow());
    // The stopping delimiter is not consumed.
    EXPECT_STREQ(" c", tokenizer.nextToken(UTL_String("\"")).getNarrow());
    EXPECT_STREQ("\"", tokenizer.nextToken(whitespace).getNarrow());
    EXPECT_STREQ("-dc", tokenizer.nextToken(whitespace).getNarrow());
}

TEST(Tokenizer, TheCallersTextIsNotChanged) {
    UTL_String text("\"a b\" c");
    {
        // The tokenizer ends before the text is compared, so a change made by its destructor would
        // show too.
        Tokenizer tokenizer(text);
        tokenizer.nextToken(UTL_String(" "));
    }
    EXPECT_STREQ("\"a b\" c", text.getNarrow());
}

}  // namespace
