#include "prompt_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::wstring kSuffix = L" has been downloaded...";

// One unit per character: a stand-in font in which widths are lengths.
int Length(const std::wstring& text) { return static_cast<int>(text.size()); }

TEST(PromptLine, BidiControlsAreShownAsMarks) {
    const struct {
        std::wstring name, shown;
    } cases[] = {
        {L"report.pdf", L"report.pdf"},
        // Right-to-left override: drawn as is, "fdp.exe" reads as "exe.pdf".
        {L"Invoice_2024_\u202efdp.exe", L"Invoice_2024_<U+202E>fdp.exe"},
        {L"\u061c\u200e\u200f", L"<U+061C><U+200E><U+200F>"},
        {L"\u202a\u202b\u202c\u202d\u202e", L"<U+202A><U+202B><U+202C><U+202D><U+202E>"},
        {L"a\u2066b\u2067c\u2068d\u2069", L"a<U+2066>b<U+2067>c<U+2068>d<U+2069>"},
        // Right-to-left letters and the characters around the controls stay.
        {L"\u05e9\u05dc\u05d5\u05dd.txt", L"\u05e9\u05dc\u05d5\u05dd.txt"},
        {L"\u2065\u206a\u2029 \u200d", L"\u2065\u206a\u2029 \u200d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(c.shown, ShownName(c.name));
    }
    EXPECT_EQ(3u, ShownCharacters(L"a\U0001F600\u202e").size()) << "a pair is one character";
}

TEST(PromptLine, ALongNameLosesItsMiddleAndKeepsItsType) {
    const std::wstring ninety = std::wstring(82, L'x') + L".pdf.exe";
    const struct {
        const char* name;
        std::wstring document;
        int available;
        std::wstring line;
    } cases[] = {
        {"fits", L"plan.doc", 31, L"plan.doc has been downloaded..."},
        // The ellipsis takes a place too: one too many costs two characters.
        {"one too many", L"plan.doc", 30, L"pla\u2026doc has been downloaded..."},
        {"ninety characters", ninety, 23 + 21,
         std::wstring(10, L'x') + L"\u2026" + std::wstring(2, L'x') + L".pdf.exe" + kSuffix},
        // A mark is never cut: it goes as one character.
        {"a mark kept whole", L"ab\u202ecdefghij.exe", 23 + 16, L"ab<U+202E>c\u2026.exe" + kSuffix},
        {"a mark removed whole", L"abcdefghijklmn\u202eop.exe", 23 + 20,
         L"abcdef\u2026op.exe" + kSuffix},
        {"not even the suffix fits", L"plan.doc", 5, L"\u2026" + kSuffix},
        {"an empty name", L"", 5, kSuffix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring line = FitDocumentLine(c.document, kSuffix, c.available, Length);
        EXPECT_EQ(c.line, line);
        if (c.available >= 24) {
            EXPECT_LE(Length(line), c.available);
        }
    }
}

// In a font where "\u2026" is narrower than the character it stands for,
// one character fewer can be enough: no more are taken.
TEST(PromptLine, TakesOutNoMoreCharactersThanTheLineNeeds) {
    auto widths = [](const std::wstring& text) {
        int width = 0;
        for (wchar_t c : text) width += c == L'W' ? 9 : c == L'\u2026' ? 1 : 4;
        return width;
    };
    const std::wstring whole = L"WWWW.exe" + kSuffix;
    const struct {
        int available;
        std::wstring line;
    } cases[] = {
        {widths(whole), whole},
        {widths(whole) - 1, L"WWW\u2026.exe" + kSuffix},
        {widths(whole) - 8, L"WWW\u2026.exe" + kSuffix},
        {widths(whole) - 9, L"WWW\u2026exe" + kSuffix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_EQ(c.line, FitDocumentLine(L"WWWW.exe", kSuffix, c.available, widths));
    }
}

// The line fits whatever the widths: a font where some characters are wide.
// From 200 units on, the type and the suffix have room.
TEST(PromptLine, FitsWithUnevenWidths) {
    auto uneven = [](const std::wstring& text) {
        int width = 0;
        for (wchar_t c : text) width += c == L'W' ? 9 : c == L'i' ? 1 : 4;
        return width;
    };
    const std::wstring name = L"WWWWWWWWWWiiiiiiiiiiiiiiiiiiiiWWWWWWWWWW.pdf.exe";
    for (int available = 200; available <= 400; available += 7) {
        SCOPED_TRACE(available);
        const std::wstring line = FitDocumentLine(name, kSuffix, available, uneven);
        EXPECT_LE(uneven(line), available);
        EXPECT_EQ(L".pdf.exe" + kSuffix, line.substr(line.size() - 8 - kSuffix.size()));
    }
}

}  // namespace
