// The checks of the prompt's document line. Which characters of a name fit
// depends on the font the dialog gets, and that on the fonts installed (a
// character a font lacks takes the width of whatever stands in for it): the
// line a name must give is worked out from the control's own font and
// width, never assumed.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "dialog_driver.h"
#include "prompt_line.h"

namespace rdcli_test {

const wchar_t kDocumentSuffix[] = L" has been downloaded...";

// Whether the static control of `width` pixels shows `text` on one line in
// `font`.
inline bool TakesOneLine(HFONT font, const std::wstring& text, int width) {
    const rdcli_driver::TextLayout layout = rdcli_driver::LayOutStaticText(font, text, width);
    return layout.height == layout.lineHeight;
}

// `line` is `whole` (the name as it is shown, and the suffix) shortened in
// its middle: a start and an end of it around the mark, the type and the
// suffix in the end.
inline void ExpectShortened(const std::wstring& document, const std::wstring& whole,
                            const std::wstring& line) {
    const size_t mark = line.find(L"\u2026");
    ASSERT_NE(std::wstring::npos, mark) << "shortened";
    const std::wstring rest = line.substr(mark + 1);
    ASSERT_LE(mark + rest.size(), whole.size());
    EXPECT_EQ(whole.substr(0, mark), line.substr(0, mark));
    EXPECT_EQ(whole.substr(whole.size() - rest.size()), rest);
    const std::wstring type = document.substr(document.find_last_of(L'.')) + kDocumentSuffix;
    EXPECT_GE(rest.size(), type.size()) << "the type shows";
}

// `line`, shown for `document` in a control of `width` pixels in `font`, is
// `whole` where that takes one line; otherwise the name without as few
// characters of its middle as that control needs.
inline void ExpectDocumentLine(HFONT font, int width, const std::wstring& document,
                               const std::wstring& whole, const std::wstring& line) {
    EXPECT_TRUE(TakesOneLine(font, line, width)) << "one line";
    if (TakesOneLine(font, whole, width)) {
        EXPECT_EQ(whole, line);
        return;
    }
    ExpectShortened(document, whole, line);
    const std::wstring fitted = FitDocumentLine(
        document, kDocumentSuffix, 0,
        [&](const std::wstring& text) { return TakesOneLine(font, text, width) ? 0 : 1; });
    EXPECT_EQ(fitted, line) << "no more taken out than the control needs";
}

}  // namespace rdcli_test
