// The delimited record on any text and delimiter set:
// - the fields tile the text: field 1 starts at 0, the last ends at the end,
//   one delimiter stands between two fields, and every FindField agrees
//   with the count;
// - a field that does not begin with a quote comes out as it is;
// - Unquote undoes quoting (enclosing quotes, each inner quote doubled);
// - fields written with that quoting where they need it (a delimiter, or a
//   quote at the start) and joined by a delimiter come back as they were,
//   also after RemoveField of the first, the middle or the last ones.
//
// Input: the first byte picks the delimiters, the second the quote that
// the writer uses; the rest is WTF-8 text (fuzz_support.h), read once as a
// record and once as fields separated by U+0001.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "delimited_record.h"
#include "fuzz_support.h"

namespace {

const wchar_t* const kDelimiterSets[] = {L" \t", L",;", L" ",   L"\t",
                                         L";",   L"|",  L" ,x", L"\u3000\u00a0"};

bool IsQuote(wchar_t c) { return c == L'"' || c == L'\''; }

std::string Describe(const std::wstring& text, const wchar_t* delimiters) {
    return "text " + fuzz::Shown(text) + ", delimiters " + fuzz::Shown(std::wstring(delimiters));
}

std::vector<std::wstring> Fields(CkaltDelimitedRecord& record) {
    std::vector<std::wstring> fields;
    for (int i = 1; i <= record.GetFieldCount(); ++i) fields.push_back(record.GetField(i));
    return fields;
}

std::string Shown(const std::vector<std::wstring>& fields) {
    std::string out = "[";
    for (const std::wstring& f : fields) out += fuzz::Shown(f) + " ";
    return out + "]";
}

void CheckTiling(const std::wstring& text, const wchar_t* delimiters) {
    CkaltDelimitedRecord record;
    record.SetDelimiters(delimiters);
    record.SetText(text);
    const std::wstring set = delimiters;
    const int count = record.GetFieldCount();
    const int length = static_cast<int>(text.size());
    FUZZ_REQUIRE((count == 0) == text.empty(), Describe(text, delimiters));
    int expectedStart = 0;
    for (int n = 1; n <= count; ++n) {
        FUZZ_REQUIRE(record.FindField(n) == n,
                     "field " + std::to_string(n) + ", " + Describe(text, delimiters));
        const int start = record.FieldStart();
        const int end = record.FieldEnd();
        FUZZ_REQUIRE(start == expectedStart && end >= start - 1 && end < length,
                     "field " + std::to_string(n) + " at " + std::to_string(start) + ".." +
                         std::to_string(end) + ", " + Describe(text, delimiters));
        if (n < count) {
            FUZZ_REQUIRE(set.find(text[end + 1]) != std::wstring::npos,
                         "after field " + std::to_string(n) + ", " + Describe(text, delimiters));
        } else {
            FUZZ_REQUIRE(end == length - 1, "last field ends at " + std::to_string(end) + ", " +
                                                Describe(text, delimiters));
        }
        const std::wstring piece = text.substr(start, end - start + 1);
        if (piece.empty() || !IsQuote(piece[0])) {
            FUZZ_REQUIRE(record.GetField(n) == piece,
                         "field " + std::to_string(n) + ", " + Describe(text, delimiters));
        }
        expectedStart = end + 2;
    }
    FUZZ_REQUIRE(record.FindField(count + 1) == count &&
                     record.FindField(CkaltDelimitedRecord::kAllFields) == count,
                 Describe(text, delimiters));
    FUZZ_REQUIRE(record.GetField(count + 1).empty() && record.GetField(0).empty(),
                 Describe(text, delimiters));
}

std::wstring Quoted(const std::wstring& text, wchar_t q) {
    std::wstring out(1, q);
    for (wchar_t c : text) {
        out.push_back(c);
        if (c == q) out.push_back(q);
    }
    out.push_back(q);
    return out;
}

void CheckUnquote(const std::wstring& text) {
    for (wchar_t q : {L'"', L'\''}) {
        FUZZ_REQUIRE(CkaltDelimitedRecord::Unquote(Quoted(text, q), q) == text,
                     "quote " + fuzz::Shown(std::wstring(1, q)) + ", text " + fuzz::Shown(text));
        if (text.empty() || text[0] != q) {
            FUZZ_REQUIRE(
                CkaltDelimitedRecord::Unquote(text, q) == text,
                "quote " + fuzz::Shown(std::wstring(1, q)) + ", text " + fuzz::Shown(text));
        }
    }
}

// The fields joined as a writer that knows the rules would join them.
std::wstring Written(const std::vector<std::wstring>& fields, const std::wstring& delimiters,
                     wchar_t q) {
    std::wstring text;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) text.push_back(delimiters[i % delimiters.size()]);
        const std::wstring& f = fields[i];
        const bool needsQuotes =
            f.find_first_of(delimiters) != std::wstring::npos || (!f.empty() && IsQuote(f[0]));
        text += needsQuotes ? Quoted(f, q) : f;
    }
    return text;
}

void CheckWrittenFields(std::vector<std::wstring> fields, const wchar_t* delimiters, wchar_t q) {
    const std::wstring set = delimiters;
    // A record cannot hold a field whose quote is a delimiter, and an empty
    // text is no fields at all.
    if (set.find_first_of(L"\"'") != std::wstring::npos) return;
    if (fields.size() == 1 && fields[0].empty()) return;
    const std::wstring text = Written(fields, set, q);
    CkaltDelimitedRecord record;
    record.SetDelimiters(delimiters);
    record.SetText(text);
    FUZZ_REQUIRE(Fields(record) == fields, "fields " + Shown(fields) + " came back as " +
                                               Shown(Fields(record)) + ", " +
                                               Describe(text, delimiters));
    // The first two, the middle and the last two fields: every field would
    // make each input cost the cube of its length.
    const size_t count = fields.size();
    std::set<size_t> positions = {1, 2, (count + 1) / 2, count - 1, count};
    for (size_t n : positions) {
        if (n < 1 || n > count) continue;
        CkaltDelimitedRecord removed;
        removed.SetDelimiters(delimiters);
        removed.SetText(text);
        removed.RemoveField(static_cast<int>(n));
        std::vector<std::wstring> rest = fields;
        rest.erase(rest.begin() + (n - 1));
        std::vector<std::wstring> after = Fields(removed);
        // Removing the first of two empty fields leaves one, which as text
        // is the empty text.
        if (rest.size() == 1 && rest[0].empty() && after.empty()) after = rest;
        FUZZ_REQUIRE(after == rest, "without field " + std::to_string(n) + ": " + Shown(after) +
                                        " instead of " + Shown(rest) + ", " +
                                        Describe(text, delimiters));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const wchar_t* delimiters =
        kDelimiterSets[data[0] % (sizeof kDelimiterSets / sizeof *kDelimiterSets)];
    const wchar_t quote = (data[1] & 1) != 0 ? L'\'' : L'"';
    const std::wstring text = fuzz::Utf16FromBytes<wchar_t>(data + 2, size - 2);

    CheckTiling(text, delimiters);
    CheckUnquote(text);

    std::vector<std::wstring> fields(1);
    for (wchar_t c : text) {
        if (c == 1) {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    CheckWrittenFields(fields, delimiters, quote);
    return 0;
}
