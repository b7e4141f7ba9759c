// Walking narrow text of the ANSI code page character by character.
//
// In the double-byte code pages (932, 936, 949, 950) a lead byte and the
// byte after it are one character, and that trail byte can have the value of
// an ASCII character: 0x5C (a backslash) in "表" (0x95 0x5C) under 932, 0x7C
// in "ポ" (0x83 0x7C). Whoever looks for quotes, backslashes or delimiters in
// narrow text must skip trail bytes.
#pragma once

#include <windows.h>

#include <cstdint>

// Bytes of the character that starts at text[position], the text being
// length bytes long: 2 for a lead byte with a byte after it, else 1 (a lead
// byte at the end stands alone). The same rule as CharNextExA.
inline uint32_t ansiCharacterSize(const char* text, uint32_t position, uint32_t length) {
    return position + 1 < length && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(text[position])) ? 2
                                                                                                : 1;
}
