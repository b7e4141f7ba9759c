#include "native_code_page.h"

#include <string>

#include "ansi_code_page.h"

namespace {

using native_code_page::CodePage;
using native_code_page::Direction;

constexpr uint32_t kErrorInvalidParameter = 87;

CodePage gCodePage = CodePage::k1252;
uint32_t gLastError = 0;

struct Failure {
    uint32_t sizingError = 0;  // 0: the sizing call succeeds
    bool shorten = false;
};
Failure gFailure[2];

Failure& FailureOf(Direction d) { return gFailure[d == Direction::kToWide ? 0 : 1]; }

// Windows-1252 from 0x80 to 0x9F; the other bytes are U+0000 to U+00FF.
const char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t From1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : b; }

char To1252(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
    for (int i = 0; i < 32; ++i) {
        if (k1252High[i] == u) return static_cast<char>(0x80 + i);
    }
    return '?';
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Well-formed UTF-8 (Unicode table 3-7); each maximal subpart of an
// ill-formed sequence becomes one U+FFFD.
std::u16string DecodeUtf8(const unsigned char* s, size_t n) {
    std::u16string out;
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t need;
        char32_t c;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, c = b & 0x0F;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, c = b & 0x07;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool whole = true;
        for (size_t k = 0; k < need; ++k, ++j) {
            const unsigned char t = j < n ? s[j] : 0;
            if (j >= n || t < low || t > high) {
                whole = false;
                break;
            }
            c = (c << 6) | (t & 0x3F);
            low = 0x80, high = 0xBF;
        }
        if (whole) {
            AppendUtf16(out, c);
        } else {
            out.push_back(0xFFFD);
        }
        i = j;
    }
    return out;
}

std::string EncodeUtf8(const char16_t* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The Windows contract shared by both directions: a length of 0 or a
// negative capacity is invalid; capacity 0 asks for the size; a result that
// does not fit is refused whole with ERROR_INSUFFICIENT_BUFFER. (A length of
// -1, text up to its terminator, is refused too: utl never passes it.)
template <typename Out, typename Converted>
int Deliver(Direction direction, int length, const Converted& converted, Out* out, int capacity) {
    Failure& failure = FailureOf(direction);
    if (length == 0 || capacity < 0 || (capacity > 0 && out == nullptr)) {
        gLastError = kErrorInvalidParameter;
        return 0;
    }
    const int size = static_cast<int>(converted.size());
    if (capacity == 0) {
        if (failure.sizingError != 0) {
            gLastError = failure.sizingError;
            failure.sizingError = 0;
            return 0;
        }
        return size;
    }
    int count = size;
    if (failure.shorten) {
        failure.shorten = false;
        count = size - 1;
    }
    if (count > capacity) {
        gLastError = utl::kErrorInsufficientBuffer;
        return 0;
    }
    for (int i = 0; i < count; ++i) out[i] = static_cast<Out>(converted[i]);
    return count;
}

}  // namespace

namespace native_code_page {

void Select(CodePage codePage) { gCodePage = codePage; }

void FailNextSizing(Direction direction, uint32_t error) {
    FailureOf(direction).sizingError = error;
}

void ShortenNextConversion(Direction direction) { FailureOf(direction).shorten = true; }

void ClearFailures() { gFailure[0] = gFailure[1] = Failure(); }

}  // namespace native_code_page

namespace utl {

int NarrowToWide(const char* text, int length, UTL_WideChar* out, int capacity) {
    if (text == nullptr || length < 0) {
        gLastError = kErrorInvalidParameter;
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::u16string wide;
    if (gCodePage == CodePage::kUtf8) {
        wide = DecodeUtf8(bytes, static_cast<size_t>(length));
    } else {
        for (int i = 0; i < length; ++i) wide.push_back(From1252(bytes[i]));
    }
    return Deliver(Direction::kToWide, length, wide, out, capacity);
}

int WideToNarrow(const UTL_WideChar* text, int length, char* out, int capacity) {
    if (text == nullptr || length < 0) {
        gLastError = kErrorInvalidParameter;
        return 0;
    }
    std::string narrow;
    if (gCodePage == CodePage::kUtf8) {
        narrow = EncodeUtf8(text, static_cast<size_t>(length));
    } else {
        for (int i = 0; i < length; ++i) narrow.push_back(To1252(text[i]));
    }
    return Deliver(Direction::kToNarrow, length, narrow, out, capacity);
}

uint32_t LastConversionError() { return gLastError; }

}  // namespace utl
