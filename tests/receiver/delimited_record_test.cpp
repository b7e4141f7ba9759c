/*
 * Runs the record class through tables of text, each row holding an input and the result expected
 * from it. Most tests build a record split at blanks through one helper and read it back through
 * another, so a row compares whole field lists and not single values. Splitting, removal by field
 * number and unquoting are checked apart from each other, and one test goes through
 * DocumentArguments to check the list with empty fields taken out. Rows are checked with EXPECT
 * and a trace, so a failing row is identified and the rows after it still run.
 */
#include "delimited_record.h"
#include "document_flow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records split the way the receiver splits its command line.
CkaltDelimitedRecord CommandLineRecord(const std::wstring& text) {
    CkaltDelimitedRecord record;
    record.SetDelimiters(L" \t");
    record.SetText(text);
    return record;
}

// Field numbers start at 1, so the loop runs up to and including the count. A record without
// fields gives an empty vector.
std::vector<std::wstring> Fields(CkaltDelimitedRecord& record) {
    std::vector<std::wstring> fields;
    for (int i = 1; i <= record.GetFieldCount(); ++i) fields.push_back(record.GetField(i));
    return fields;
}

struct SplitCase {
    const char* name;
    std::wstring text;
    std::vector<std::wstring> fields;
};

TEST(DelimitedRecord, SplitsFieldsAtSpacesAndTabsWithQuoting) {
    // Outside quotes, n delimiters give n + 1 fields, so a single space gives two empty ones;
    // empty text is the exception and gives none. A quote character opens a quoted part only at
    // the start of a field. In "a b"c d the quote closes after b, c still joins the same field,
    // and the next space ends it: a bc, then d.
    const SplitCase cases[] = {
        {"empty text", L"", {}},
        {"single space", L" ", {L"", L""}},
        {"tab and space are both delimiters", L"a\tb c", {L"a", L"b", L"c"}},
        {"two spaces give an empty field", L"one  two", {L"one", L"", L"two"}},
        {"delimiters at both ends", L" a ", {L"", L"a", L""}},
        {"quoted path with spaces", L"\"C:\\a b\\c.doc\"", {L"C:\\a b\\c.doc"}},
        {"quoted path then more", L"\"C:\\a b\\c.doc\" extra", {L"C:\\a b\\c.doc", L"extra"}},
        {"apostrophe opens a quote at field start", L"'a b' c", {L"a b", L"c"}},
        {"apostrophe inside a word is ordinary", L"don't stop", {L"don't", L"stop"}},
        {"double quote inside a word is ordinary", L"a\"b c", {L"a\"b", L"c"}},
        {"doubled quote inside a quoted field",
         L"\"say \"\"hi\"\" now\" x",
         {L"say \"hi\" now", L"x"}},
        {"two doubled quotes in a row", L"\"a\"\"\"\"b\"", {L"a\"\"b"}},
        {"other quote character inside a quoted field", L"\"it's here\"", {L"it's here"}},
        {"unclosed quote takes the rest", L"a \"b c d", {L"a", L"b c d"}},
        {"only a pair of quotes", L"\"\"", {L""}},
        {"quote closed in mid-field keeps the rest", L"\"a b\"c d", {L"a bc", L"d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CkaltDelimitedRecord record = CommandLineRecord(c.text);
        // The count has its own check because Fields relies on it to know where to stop.
        EXPECT_EQ(static_cast<int>(c.fields.size()), record.GetFieldCount());
        EXPECT_EQ(c.fields, Fields(record));
    }
}

TEST(DelimitedRecord, GetFieldBeyondTheLastIsEmpty) {
    CkaltDelimitedRecord record = CommandLineRecord(L"a b");
    EXPECT_EQ(L"", record.GetField(3));
    // With no fields at all, even number 1 is past the end. An empty result therefore does not
    // tell a missing field from an empty one; the count does.
    CkaltDelimitedRecord empty = CommandLineRecord(L"");
    EXPECT_EQ(L"", empty.GetField(1));
}

TEST(DelimitedRecord, DefaultDelimitersAreCommaAndSemicolon) {
    CkaltDelimitedRecord record(L"a,b;c d");
    EXPECT_EQ(3, record.GetFieldCount());
    EXPECT_EQ(L"c d", record.GetField(3));
    // New delimiters apply to text already set: a,b;c d now splits only at its space, into a,b;c
    // and d.
    record.SetDelimiters(L" ");
    EXPECT_EQ(2, record.GetFieldCount());
    record.SetDelimiters(L"");  // ignored
    // Still 2 shows that the space stayed in force: the default delimiters would give 3 fields,
    // and no delimiter at all would give 1.
    EXPECT_EQ(2, record.GetFieldCount());
    record.SetDelimiters(nullptr);  // ignored
    EXPECT_EQ(2, record.GetFieldCount());
}

struct RemoveCase {
    const char* name;
    std::wstring text;
    int field;
    std::wstring after;
    int count;
};

TEST(DelimitedRecord, RemoveFieldTakesOneDelimiterWithIt) {
    // A removed field takes the delimiter after it; the last field has none there and takes the
    // one before it. From a b c, removing 2 leaves a c and removing 3 leaves a b. A quoted field
    // goes together with its quotes.
    const RemoveCase cases[] = {
        {"empty middle field", L"one  two", 2, L"one two", 2},
        {"first of several", L"a b c", 1, L"b c", 2},
        {"only field", L"\"C:\\a b\\c.doc\"", 1, L"", 0},
        {"last field keeps nothing after it", L"a b c", 3, L"a b", 2},
        {"middle field keeps the delimiter after it", L"a b c", 2, L"a c", 2},
        {"no such field changes nothing", L"a b", 5, L"a b", 2},
        {"quoted field", L"x \"y z\" w", 2, L"x w", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CkaltDelimitedRecord record = CommandLineRecord(c.text);
        record.RemoveField(c.field);
        // The raw text is compared as well as the count, since the count alone would not show a
        // delimiter of the wrong kind or place left behind.
        EXPECT_EQ(c.after, record.GetText());
        EXPECT_EQ(c.count, record.GetFieldCount());
    }
}

TEST(DelimitedRecord, RemovingEmptyFieldsFromTheEndLeavesTheWords) {
    // Empty fields go whether they come from repeated blanks or from an empty pair of quotes. The
    // first row has ten delimiters outside quotes, hence eleven fields, of which eight are empty
    // and three remain.
    const struct {
        std::wstring text;
        std::vector<std::wstring> fields;
    } cases[] = {
        {L"  \t a   \"b c\"  d\t", {L"a", L"b c", L"d"}},
        {L" \t \t ", {}},
        {L"\"\" ''", {}},
        {L"\t\"C:\\dl\\x y.doc.orvexopen.tmp\"  extra ",
         {L"C:\\dl\\x y.doc.orvexopen.tmp", L"extra"}},
    };
    for (const auto& c : cases) {
        // These rows have no name, so the trace prints the text itself, with tabs and quotes
        // escaped.
        SCOPED_TRACE(testing::PrintToString(c.text));
        CkaltDelimitedRecord record = DocumentArguments(c.text.c_str());
        EXPECT_EQ(c.fields, Fields(record));
    }
}

TEST(DelimitedRecord, UnquoteRemovesEnclosingQuotesAndHalvesPairs) {
    // Quotes matter only when the piece starts with the given quote character: one further in
    // leaves the piece as it is. When the closing quote is missing, the opening one is still
    // dropped.
    const struct {
        std::wstring piece;
        wchar_t quote;
        std::wstring result;
    } cases[] = {
        {L"", L'"', L""},
        {L"plain", L'"', L"plain"},
        {L"\"quoted\"", L'"', L"quoted"},
        {L"\"a\"\"b\"", L'"', L"a\"b"},
        {L"'it''s'", L'\'', L"it's"},
        {L"not\"quoted", L'"', L"not\"quoted"},
        {L"\"unclosed", L'"', L"unclosed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.piece));
        EXPECT_EQ(c.result, CkaltDelimitedRecord::Unquote(c.piece, c.quote));
    }
}

}  // namespace
