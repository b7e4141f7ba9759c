#include "UTL_String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

const uint32_t NF = UTL_String::NOT_FOUND;
const int32_t N = UTL_String::NARROW;
const int32_t W = UTL_String::WIDE;

// The text in the asked representation (the narrow text is code page 1252).
UTL_String Make(const char* text, int32_t kind) {
    UTL_String narrow(text);
    return kind == N ? narrow : UTL_String(narrow.getWide());
}

std::string Text(const UTL_String& s) { return s.getNarrow(); }

const char* KindName(int32_t kind) { return kind == N ? "narrow" : "wide"; }

TEST(UTL_String, ConstructionGivesRepresentationAndLength) {
    struct Case {
        const char* name;
        UTL_String value;
        int32_t kind;
        uint32_t length;
        const char* text;
    };
    const Case cases[] = {
        {"default", UTL_String(), N, 0, ""},
        {"narrow", UTL_String("ab\xe9"), N, 3, "ab\xe9"},
        {"null narrow", UTL_String(static_cast<const char*>(nullptr)), N, 0, ""},
        {"wide", UTL_String(L"ab\u20ac"), W, 3, "ab\x80"},
        {"null wide", UTL_String(static_cast<const wchar_t*>(nullptr)), W, 0, ""},
        {"empty wide", UTL_String(L""), W, 0, ""},
        {"copy of null wide", UTL_String(UTL_String(static_cast<const wchar_t*>(nullptr))), W, 0,
         ""},
        {"number", UTL_String(-42), N, 3, "-42"},
        {"zero", UTL_String(0), N, 1, "0"},
        {"smallest number", UTL_String(INT_MIN), N, 11, "-2147483648"},
        {"largest number", UTL_String(INT_MAX), N, 10, "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kind, c.value.getKind());
        EXPECT_EQ(c.length, c.value.getLength());
        EXPECT_EQ(c.text, Text(c.value));
    }
}

TEST(UTL_String, FindPattern) {
    struct Case {
        const char* text;
        const char* pattern;
        uint32_t start;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a=b=c", "=", 0, 1},    {"a=b=c", "=", 2, 3},   {"a=b=c", "=", 4, NF},
        {"a=b=c", "=", 100, NF}, {"a=b=c", "b=c", 0, 2}, {"a=b=c", "c", 4, 4},
        {"aaa", "aa", 1, 1},     {"aaa", "aa", 2, NF},   {"abc", "abcd", 0, NF},
        {"abc", "", 0, 0},       {"abc", "", 3, 3},      {"abc", "", 4, NF},
        {"", "", 0, 0},          {"", "a", 0, NF},       {"caf\xe9", "\xe9", 0, 3},
        {"abc", "B", 0, NF},
    };
    for (const Case& c : cases) {
        for (int32_t textKind : {N, W}) {
            for (int32_t patternKind : {N, W}) {
                SCOPED_TRACE(std::string(c.text) + " / " + c.pattern + " from " +
                             std::to_string(c.start) + ", " + KindName(textKind) + " in " +
                             KindName(patternKind));
                EXPECT_EQ(c.expected,
                          Make(c.text, textKind).find(Make(c.pattern, patternKind), c.start));
            }
        }
    }
}

TEST(UTL_String, FindLastPattern) {
    struct Case {
        const char* text;
        const char* pattern;
        uint32_t lowerBound;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a=b=c", "=", 0, 3},  {"a=b=c", "=", 3, 3},   {"a=b=c", "=", 4, NF}, {"a=b=c", "x", 0, NF},
        {"aaa", "aa", 0, 1},   {"abc", "abcd", 0, NF}, {"abc", "", 0, 3},     {"abc", "abc", 0, 0},
        {"abc", "abc", 1, NF}, {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        for (int32_t textKind : {N, W}) {
            for (int32_t patternKind : {N, W}) {
                SCOPED_TRACE(std::string(c.text) + " / " + c.pattern + " down to " +
                             std::to_string(c.lowerBound) + ", " + KindName(textKind) + " in " +
                             KindName(patternKind));
                EXPECT_EQ(
                    c.expected,
                    Make(c.text, textKind).findLast(Make(c.pattern, patternKind), c.lowerBound));
            }
        }
    }
}

TEST(UTL_String, FindCharacter) {
    struct Case {
        const char* text;
        char c;
        uint32_t start;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a=b=c", '=', 0, 1}, {"a=b=c", '=', 2, 3}, {"a=b=c", '=', 4, NF},      {"abc", 'a', 1, NF},
        {"abc", 'c', 5, NF},  {"", 'a', 0, NF},     {"\x80\xe9", '\xe9', 0, 1}, {"abc", 0, 0, NF},
    };
    for (const Case& c : cases) {
        for (int32_t kind : {N, W}) {
            SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start) + ", " +
                         KindName(kind));
            EXPECT_EQ(c.expected, Make(c.text, kind).find(c.c, c.start));
        }
    }
}

TEST(UTL_String, StartsAndEndsWith) {
    struct Case {
        const char* text;
        const char* affix;
        bool starts;
        bool ends;
    };
    const Case cases[] = {
        {"abc", "", true, true},    {"abc", "ab", true, false},    {"abc", "bc", false, true},
        {"abc", "abc", true, true}, {"abc", "abcd", false, false}, {"abc", "B", false, false},
        {"", "", true, true},       {"", "a", false, false},
    };
    for (const Case& c : cases) {
        for (int32_t textKind : {N, W}) {
            for (int32_t affixKind : {N, W}) {
                SCOPED_TRACE(std::string(c.text) + " / " + c.affix + ", " + KindName(textKind) +
                             " with " + KindName(affixKind));
                UTL_String text = Make(c.text, textKind);
                UTL_String affix = Make(c.affix, affixKind);
                EXPECT_EQ(c.starts, text.startsWith(affix));
                EXPECT_EQ(c.ends, text.endsWith(affix));
            }
        }
    }
}

TEST(UTL_String, SubstringBounds) {
    struct Case {
        uint32_t start;
        uint32_t count;
        const char* expected;
        bool narrowWhenEmpty;  // start beyond the end always gives narrow
    };
    const Case cases[] = {
        {0, 2, "ab", false}, {1, 1, "b", false}, {1, NF, "bc", false}, {0, 3, "abc", false},
        {0, 0, "", false},   {3, 5, "", false},  {4, 1, "", true},     {NF, NF, "", true},
    };
    for (int32_t kind : {N, W}) {
        UTL_String abc = Make("abc", kind);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.start) + ", " + std::to_string(c.count) + " of " +
                         KindName(kind));
            UTL_String part = abc.substring(c.start, c.count);
            EXPECT_EQ(c.expected, Text(part));
            EXPECT_EQ(std::strlen(c.expected), part.getLength());
            EXPECT_EQ(c.narrowWhenEmpty ? N : kind, part.getKind());
        }
        EXPECT_EQ("abc", Text(abc));
    }
}

TEST(UTL_String, AssignmentAdoptsTheSourceRepresentation) {
    struct Case {
        const char* name;
        UTL_String target;
        UTL_String source;
        int32_t kind;
        const char* text;
    };
    const Case cases[] = {
        {"narrow over wide", UTL_String(L"xyz"), UTL_String("ab"), N, "ab"},
        {"wide over narrow", UTL_String("xyz"), UTL_String(L"ab"), W, "ab"},
        {"shorter into the same buffer", UTL_String("xyz"), UTL_String("a"), N, "a"},
        {"longer", UTL_String(L"a"), UTL_String(L"\u00e9t\u00e9s"), W, "\xe9t\xe9s"},
        {"into an empty string", UTL_String(), UTL_String(L"ab"), W, "ab"},
        {"into a null wide string", UTL_String(static_cast<const wchar_t*>(nullptr)),
         UTL_String("ab"), N, "ab"},
        {"empty narrow", UTL_String(L"xyz"), UTL_String(""), N, ""},
        {"empty wide leaves the empty narrow string", UTL_String(L"xyz"), UTL_String(L""), N, ""},
        {"null wide leaves the empty narrow string", UTL_String("xyz"),
         UTL_String(static_cast<const wchar_t*>(nullptr)), N, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UTL_String target = c.target;
        target = c.source;
        EXPECT_EQ(c.kind, target.getKind());
        EXPECT_EQ(std::strlen(c.text), target.getLength());
        EXPECT_EQ(c.text, Text(target));
        EXPECT_EQ(UTL_String(c.text).getWide(), std::wstring(target.getWide()));
    }
}

TEST(UTL_String, AssignmentKeepsTextAcrossReuseAndSelfAssignment) {
    UTL_String s("abcdef");
    const UTL_String& alias = s;
    s = alias;
    EXPECT_EQ("abcdef", Text(s));
    s = s.substring(2, 2);
    EXPECT_EQ("cd", Text(s));
    s = UTL_String("wxyz");  // longer than the current text
    EXPECT_EQ("wxyz", Text(s));
    EXPECT_EQ(4u, s.getLength());
    UTL_String w(L"longer wide text");
    w = UTL_String(L"ab");
    w = UTL_String(L"abcd");
    EXPECT_STREQ(L"abcd", w.getWide());
}

TEST(UTL_String, ConcatenationKeepsTheLeftRepresentation) {
    struct Case {
        const char* name;
        UTL_String left;
        UTL_String right;
        int32_t kind;
        const char* text;
    };
    const Case cases[] = {
        {"narrow + narrow", UTL_String("ab"), UTL_String("cd"), N, "abcd"},
        {"narrow + wide", UTL_String("caf"), UTL_String(L"\u00e9 \u20ac"), N, "caf\xe9 \x80"},
        {"wide + narrow", UTL_String(L"\u00fc"), UTL_String("\xe9x"), W, "\xfc\xe9x"},
        {"wide + wide", UTL_String(L"a"), UTL_String(L"b"), W, "ab"},
        {"empty narrow + wide", UTL_String(), UTL_String(L"x"), N, "x"},
        {"null wide + narrow", UTL_String(static_cast<const wchar_t*>(nullptr)), UTL_String("x"), W,
         "x"},
        {"wide + empty copies the left", UTL_String(L"ab"), UTL_String(""), W, "ab"},
        {"null wide + empty", UTL_String(static_cast<const wchar_t*>(nullptr)), UTL_String(), W,
         ""},
        {"empty + empty", UTL_String(), UTL_String(L""), N, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UTL_String joined = c.left + c.right;
        EXPECT_EQ(c.kind, joined.getKind());
        EXPECT_EQ(std::strlen(c.text), joined.getLength());
        EXPECT_EQ(c.text, Text(joined));

        // Append: the same text; an empty result is the empty narrow string.
        UTL_String appended = c.left;
        appended += c.right;
        EXPECT_EQ(c.text, Text(appended));
        EXPECT_EQ(*c.text == 0 ? N : c.kind, appended.getKind());
    }
}

TEST(UTL_String, ConcatenationWithItself) {
    UTL_String n("ab");
    n += n;
    EXPECT_EQ("abab", Text(n));
    UTL_String w(L"ab");
    w = w + w;
    EXPECT_STREQ(L"abab", w.getWide());
}

TEST(UTL_String, CopiesAreIndependent) {
    for (int32_t kind : {N, W}) {
        SCOPED_TRACE(KindName(kind));
        UTL_String original = Make("abc", kind);
        UTL_String copy(original);
        EXPECT_EQ(kind, copy.getKind());
        EXPECT_EQ(3u, copy.getLength());
        original = UTL_String("xyz");
        EXPECT_EQ("abc", Text(copy));
        original.clear();
        EXPECT_EQ("abc", Text(copy));
        EXPECT_EQ(N, original.getKind());
        EXPECT_EQ(0u, original.getLength());
    }
}

TEST(UTL_String, EqualityAcrossRepresentations) {
    struct Case {
        const char* left;
        const char* right;
        bool equal;
    };
    const Case cases[] = {
        {"abc", "abc", true},           {"abc", "abd", false},   {"abc", "abcd", false},
        {"abc", "ABC", false},          {"", "", true},          {"", "a", false},
        {"\xe9\x80", "\xe9\x80", true}, {"\xe9", "\xc9", false},
    };
    for (const Case& c : cases) {
        for (int32_t leftKind : {N, W}) {
            for (int32_t rightKind : {N, W}) {
                SCOPED_TRACE(std::string(c.left) + " == " + c.right + ", " + KindName(leftKind) +
                             " and " + KindName(rightKind));
                UTL_String left = Make(c.left, leftKind);
                UTL_String right = Make(c.right, rightKind);
                EXPECT_EQ(c.equal, left == right);
                EXPECT_EQ(c.equal, right == left);
                EXPECT_EQ(!c.equal, left != right);
            }
        }
    }
    UTL_String s(L"same");
    EXPECT_TRUE(s == s);
    EXPECT_TRUE(UTL_String() == UTL_String(static_cast<const wchar_t*>(nullptr)));
}

TEST(UTL_String, Unquote) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"\"x\"", "x"},       {"\"", "\""},         {"\"x", "\"x"}, {"x\"", "x\""}, {"\"\"", ""},
        {"\"\"\"\"", "\"\""}, {"\"a\"b\"", "a\"b"}, {"abc", "abc"}, {"", ""},       {"'x'", "'x'"},
    };
    for (const Case& c : cases) {
        for (int32_t kind : {N, W}) {
            SCOPED_TRACE(std::string(c.text) + ", " + KindName(kind));
            UTL_String unquoted = Make(c.text, kind).unquote();
            EXPECT_EQ(c.expected, Text(unquoted));
            if (*c.text != 0) {
                EXPECT_EQ(kind, unquoted.getKind());
            }
        }
    }
}

TEST(UTL_String, ConvertedTextIsRebuiltOnEachCall) {
    UTL_String narrow("caf\xe9");
    wchar_t* first = const_cast<wchar_t*>(narrow.getWide());
    EXPECT_STREQ(L"caf\u00e9", first);
    first[0] = L'X';  // the copy belongs to the string; a rebuild undoes this
    EXPECT_STREQ(L"caf\u00e9", narrow.getWide());
    EXPECT_STREQ("caf\xe9", narrow.getNarrow());

    UTL_String wide(L"\u20ac1");
    char* converted = const_cast<char*>(wide.getNarrow());
    EXPECT_STREQ(
        "\x80"
        "1",
        converted);
    converted[0] = 'X';
    EXPECT_STREQ(
        "\x80"
        "1",
        wide.getNarrow());
}

TEST(UTL_String, PrimaryTextIsHandedOutItself) {
    UTL_String narrow("abc");
    EXPECT_EQ(narrow.getNarrow(), narrow.getNarrow());
    UTL_String wide(L"abc");
    EXPECT_EQ(wide.getWide(), wide.getWide());
    narrow.getWide();
    EXPECT_EQ(narrow.getNarrow(), static_cast<const char*>(narrow));
}

TEST(UTL_String, EmptyStringsShareOneEmptyText) {
    const void* shared = UTL_String().getNarrow();
    EXPECT_EQ(0, *static_cast<const char*>(shared));
    EXPECT_EQ(shared, UTL_String().getWide());
    EXPECT_EQ(shared, UTL_String(static_cast<const wchar_t*>(nullptr)).getNarrow());
    EXPECT_EQ(shared, UTL_String(L"").getWide());
    EXPECT_EQ(shared, UTL_String(UTL_String("")).getNarrow());
    EXPECT_EQ(shared, UTL_String("abc").substring(3, 1).getWide());
}

TEST(UTL_String, ConvertedLength) {
    struct Case {
        UTL_String value;
        uint32_t narrowUnits;
        uint32_t wideUnits;
    };
    const Case cases[] = {
        {UTL_String("ab\xe9"), 3, 3},
        {UTL_String(L"ab\u20ac"), 3, 3},
        {UTL_String(), 0, 0},
        {UTL_String(static_cast<const wchar_t*>(nullptr)), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Text(c.value));
        EXPECT_EQ(c.narrowUnits, c.value.convertedLength(UTL_String::NARROW));
        EXPECT_EQ(c.wideUnits, c.value.convertedLength(UTL_String::WIDE));
    }
}

TEST(UTL_String, ConvertedLengthOfAnUnknownKindRaisesCode4) {
    for (int32_t kind : {0, 3, -1, INT_MAX}) {
        SCOPED_TRACE(kind);
        for (const UTL_String& s : {UTL_String("abc"), UTL_String(L"abc"), UTL_String()}) {
            try {
                s.convertedLength(kind);
                ADD_FAILURE() << "no exception";
            } catch (const UTL_Exception& e) {
                EXPECT_EQ(UTL_ERR_INVALID_KIND, e.getCode());
            }
        }
    }
}

TEST(UTL_Exception, CarriesItsCode) {
    EXPECT_EQ(0, UTL_Exception().getCode());
    UTL_Exception e(UTL_ERR_NO_MEMORY);
    UTL_Exception copy(e);
    EXPECT_EQ(3, copy.getCode());
    UTL_Exception assigned;
    assigned = e;
    EXPECT_EQ(3, assigned.getCode());
}

}  // namespace
