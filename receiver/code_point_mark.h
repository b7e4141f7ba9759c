// How the receiver writes a character that it cannot or must not show as
// itself: "<U+" and its code point in upper-case hexadecimal, at least four
// digits, then ">". No file name can hold "<" or ">", so in a path the mark
// never reads as part of a name.
#pragma once

#include <string>

// `value` in upper-case hexadecimal, with leading zeros to `minDigits`.
inline std::wstring HexDigits(unsigned long value, size_t minDigits) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring digits;
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), L'0');
    return digits;
}

inline std::wstring CodePointMark(unsigned long codePoint) {
    return L"<U+" + HexDigits(codePoint, 4) + L">";
}
