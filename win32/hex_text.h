// Hexadecimal text of numbers and bytes, for names the programs make up
// (kernel object names, temporary file names) and for marks in their texts.
#pragma once

#include <cstddef>
#include <string>

namespace win32 {

// `value` in upper-case hexadecimal, with leading zeros to `minDigits`.
inline std::wstring HexDigits(unsigned long long value, size_t minDigits = 1) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring digits;
    do {
        digits.insert(digits.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), L'0');
    return digits;
}

// The bytes in memory order, two lower-case digits each.
inline std::wstring HexBytes(const void* data, size_t count) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::wstring text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0xF]);
    }
    return text;
}

}  // namespace win32
