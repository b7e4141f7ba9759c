#include "ansi_text.h"

#include <windows.h>

namespace {

bool isLeadByte(char c) { return IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(c)) != FALSE; }

// Which trail bytes a lead byte takes, and which pairs the code page maps,
// differs between the code pages; the system's strict conversion knows.
bool makeOneCharacter(const char* pair) {
    wchar_t converted[2];
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, pair, 2, converted, 2) == 1;
}

}  // namespace

uint32_t ansiCharacterSize(const char* text, uint32_t position, uint32_t length) {
    return position + 1 < length && isLeadByte(text[position]) && makeOneCharacter(text + position)
               ? 2
               : 1;
}

std::string withoutLoneLeadBytes(const char* text, uint32_t length) {
    std::string out;
    out.reserve(length);
    for (uint32_t i = 0, size = 0; i < length; i += size) {
        size = ansiCharacterSize(text, i, length);
        if (size == 1 && isLeadByte(text[i])) continue;
        out.append(text + i, size);
    }
    return out;
}

std::wstring wideFromAnsi(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}
