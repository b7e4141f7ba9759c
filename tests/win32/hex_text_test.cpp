#include "hex_text.h"

#include <gtest/gtest.h>

namespace {

TEST(HexText, DigitsAndBytes) {
    const struct {
        unsigned long long value;
        size_t minDigits;
        const wchar_t* expected;
    } digits[] = {
        {0, 1, L"0"},
        {0x202E, 4, L"202E"},
        {0xA, 4, L"000A"},
        {0x10FFFF, 4, L"10FFFF"},
        {0xFFFFFFFFull, 1, L"FFFFFFFF"},
        {0x1234, 2, L"1234"},
    };
    for (const auto& c : digits) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, win32::HexDigits(c.value, c.minDigits));
    }
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(L"000fa5ff", win32::HexBytes(bytes, sizeof bytes));
    EXPECT_EQ(L"", win32::HexBytes(bytes, 0));
}

}  // namespace
