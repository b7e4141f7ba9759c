// Helpers of the fuzz targets: checking an invariant, showing text in a
// report, and reading input bytes as UTF-16 text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace fuzz {

// A broken invariant is a finding: report it and abort, so that libFuzzer
// keeps the input.
[[noreturn]] inline void Broken(const char* what, const std::string& details) {
    std::fprintf(stderr, "\n== invariant broken: %s\n%s\n", what, details.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_REQUIRE(condition, details)                         \
    do {                                                         \
        if (!(condition)) ::fuzz::Broken(#condition, (details)); \
    } while (0)

// Printable ASCII as it is, every other unit as \xNN or \uNNNN.
template <typename Unit>
std::string Shown(const std::basic_string<Unit>& text) {
    std::string out = "\"";
    for (Unit u : text) {
        const auto v = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Unit>>(u));
        if (v >= 0x20 && v < 0x7F && v != '\\' && v != '"') {
            out.push_back(static_cast<char>(v));
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, v <= 0xFF ? "\\x%02X" : "\\u%04X", v);
            out += escape;
        }
    }
    return out + "\"";
}

inline std::string Shown(const char* text) { return Shown(std::string(text)); }

// The units of bytes read as WTF-8: a UTF-8 sequence of up to three bytes
// gives its code point's unit (surrogates included, so that a lone
// surrogate can be written), four bytes give a surrogate pair, and any
// other byte gives the unit of its own value. Every byte sequence is some
// text, and a corpus file stays readable.
template <typename Unit>
std::basic_string<Unit> Utf16FromBytes(const uint8_t* data, size_t size) {
    std::basic_string<Unit> out;
    size_t i = 0;
    auto trail = [&](size_t k) { return i + k < size && (data[i + k] & 0xC0) == 0x80; };
    while (i < size) {
        const uint8_t b = data[i];
        if (b >= 0xC2 && b <= 0xDF && trail(1)) {
            out.push_back(static_cast<Unit>(((b & 0x1F) << 6) | (data[i + 1] & 0x3F)));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && trail(1) && trail(2) &&
                   (b != 0xE0 || data[i + 1] >= 0xA0)) {
            out.push_back(static_cast<Unit>(((b & 0x0F) << 12) | ((data[i + 1] & 0x3F) << 6) |
                                            (data[i + 2] & 0x3F)));
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && trail(1) && trail(2) && trail(3) &&
                   (b != 0xF0 || data[i + 1] >= 0x90) && (b != 0xF4 || data[i + 1] <= 0x8F)) {
            const uint32_t c = ((b & 0x07) << 18) | ((data[i + 1] & 0x3F) << 12) |
                               ((data[i + 2] & 0x3F) << 6) | (data[i + 3] & 0x3F);
            out.push_back(static_cast<Unit>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<Unit>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            i += 4;
        } else {
            out.push_back(static_cast<Unit>(b));
            ++i;
        }
    }
    return out;
}

}  // namespace fuzz
