// The prompt's document line on any name, width and font:
// - ShownCharacters shows no bidirectional formatting character, never
//   parts a surrogate pair, and is reversible: each entry is one unit of the
//   name, a pair, or the mark of one control, and together they give the
//   name back;
// - FitDocumentLine gives the whole name and suffix when they fit, and
//   otherwise the plain reading of its rule: the largest number of shown
//   characters whose line fits, the end of the name keeping the larger half
//   (where its type is), the suffix whole; when nothing fits, the mark and
//   the suffix. A shortened line that keeps at its end as many characters
//   as the type (the last "." and what follows) has shows the type whole.
//
// Input: the first byte picks the available width, the second the font (the
// widths of the units), the third the suffix; the rest is the name as WTF-8
// (fuzz_support.h), so that any unit, a lone surrogate included, can come.
#include <cstdint>
#include <string>
#include <vector>

#include "code_point_mark.h"
#include "fuzz_support.h"
#include "prompt_line.h"

namespace {

const wchar_t kEllipsis = L'\u2026';
const std::wstring kSuffixes[] = {L" has been downloaded...", L"", L"\u2026", L"<U+202E>"};

bool IsBidiControl(wchar_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}
bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A font in which each unit has its own width from 0 to 15, drawn by the
// input; widths add up, as on one line without kerning.
struct Font {
    uint32_t seed;
    int operator()(const std::wstring& text) const {
        int width = 0;
        for (wchar_t c : text) width += Width(c);
        return width;
    }
    int Width(wchar_t c) const {
        uint32_t h = (static_cast<uint32_t>(c) + 1) * 2654435761u ^ seed;
        return static_cast<int>((h >> 13) % 16);
    }
};

// The units of the name that a shown entry stands for.
std::wstring Original(const std::wstring& entry) {
    if (entry.size() == 8 && entry.compare(0, 3, L"<U+") == 0 && entry[7] == L'>') {
        return std::wstring(1, static_cast<wchar_t>(std::stoul(entry.substr(3, 4), nullptr, 16)));
    }
    return entry;
}

void CheckShown(const std::wstring& name, std::vector<std::wstring>& shown) {
    shown = ShownCharacters(name);
    std::wstring back;
    std::wstring joined;
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::wstring& e = shown[i];
        const std::wstring original = Original(e);
        const bool pair = e.size() == 2 && IsHigh(e[0]) && IsLow(e[1]);
        const bool mark = original.size() == 1 && IsBidiControl(original[0]) &&
                          e == CodePointMark(static_cast<unsigned long>(original[0]));
        const bool unit = e.size() == 1 && !IsBidiControl(e[0]);
        FUZZ_REQUIRE(pair || mark || unit, "entry " + std::to_string(i) + " " + fuzz::Shown(e) +
                                               ", name " + fuzz::Shown(name));
        // A high surrogate alone is one whose pair is not in the name.
        if (unit && IsHigh(e[0])) {
            const size_t at = back.size();
            FUZZ_REQUIRE(at + 1 >= name.size() || !IsLow(name[at + 1]),
                         "pair parted at " + std::to_string(at) + ", name " + fuzz::Shown(name));
        }
        back += original;
        joined += e;
    }
    FUZZ_REQUIRE(back == name, "entries give " + fuzz::Shown(back) + ", name " + fuzz::Shown(name));
    FUZZ_REQUIRE(ShownName(name) == joined, "name " + fuzz::Shown(name));
    for (wchar_t c : joined) {
        FUZZ_REQUIRE(!IsBidiControl(c), "shown " + fuzz::Shown(joined));
    }
}

std::wstring Joined(const std::vector<std::wstring>& shown, size_t from, size_t to) {
    std::wstring text;
    for (size_t i = from; i < to; ++i) text += shown[i];
    return text;
}

void CheckFit(const std::wstring& name, const std::vector<std::wstring>& shown,
              const std::wstring& suffix, int available, const Font& font) {
    const std::string context = "name " + fuzz::Shown(name) + ", suffix " + fuzz::Shown(suffix) +
                                ", available " + std::to_string(available) + ", font " +
                                std::to_string(font.seed);
    const std::wstring line = FitDocumentLine(name, suffix, available, font);
    const size_t count = shown.size();
    const std::wstring whole = Joined(shown, 0, count) + suffix;
    std::wstring expected;
    if (count == 0 || font(whole) <= available) {
        expected = whole;
    } else {
        // Widths of the first h and of the last t entries, so that every
        // number of kept characters is measured once.
        std::vector<int> head(count + 1, 0), tail(count + 1, 0);
        for (size_t i = 0; i < count; ++i) {
            head[i + 1] = head[i] + font(shown[i]);
            tail[i + 1] = tail[i] + font(shown[count - 1 - i]);
        }
        const int fixed = font.Width(kEllipsis) + font(suffix);
        size_t kept = 0;
        for (size_t k = count - 1; k > 0; --k) {
            if (head[k / 2] + tail[k - k / 2] + fixed <= available) {
                kept = k;
                break;
            }
        }
        expected = Joined(shown, 0, kept / 2) + kEllipsis +
                   Joined(shown, count - (kept - kept / 2), count) + suffix;
        // The type: the name from its last "." on. A line that keeps as many
        // characters at its end as the type has ends with the type.
        size_t typeStart = count;
        while (typeStart > 0 && shown[typeStart - 1] != L".") --typeStart;
        if (typeStart > 0 && kept - kept / 2 >= count - (typeStart - 1)) {
            const std::wstring type = Joined(shown, typeStart - 1, count) + suffix;
            FUZZ_REQUIRE(line.size() >= type.size() &&
                             line.compare(line.size() - type.size(), type.size(), type) == 0,
                         "the type " + fuzz::Shown(type) + " lost from line " + fuzz::Shown(line) +
                             ", " + context);
        }
    }
    FUZZ_REQUIRE(line == expected, "line " + fuzz::Shown(line) + " instead of " +
                                       fuzz::Shown(expected) + ", " + context);
    for (wchar_t c : line)
        FUZZ_REQUIRE(!IsBidiControl(c), "line " + fuzz::Shown(line) + ", " + context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 2048) return 0;
    const int available = data[0] * 4 - 16;
    const Font font{data[1] * 0x9E3779B9u};
    const std::wstring& suffix = kSuffixes[data[2] % (sizeof kSuffixes / sizeof *kSuffixes)];
    const std::wstring name = fuzz::Utf16FromBytes<wchar_t>(data + 3, size - 3);

    std::vector<std::wstring> shown;
    CheckShown(name, shown);
    CheckFit(name, shown, suffix, available, font);
    return 0;
}
