// The receiver's log entry on any message and local time:
// - the bytes read back, by a reader that knows only the format the guide
//   gives, to exactly the message (and the line end when one was asked
//   for): "<<MM/DD/YY HH:MM:SS>> " with the time's fields, CR LF for each
//   line feed, "<U+" with four to six upper-case hexadecimal digits and ">"
//   for one character above U+00FF or for "<" (a surrogate pair is one
//   character, a lone surrogate one of its own), and every other byte the
//   character of its value;
// - each mark is in its one form: no leading zero beyond four digits, no
//   mark for a character that has its own byte, no pair written as two
//   marks, no "<" and no line feed that is not part of a mark or of CR LF;
// - the entry with a time is its prefix followed by the entry without.
//
// Input: the first byte says whether a time and a line end are asked for,
// the next seven give the time (in the ranges GetLocalTime gives); the rest
// is the message as WTF-8 (fuzz_support.h), so that any unit, a lone
// surrogate included, can come.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "log_entry.h"

namespace {

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string Bytes(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"') {
            out.push_back(static_cast<char>(b));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", b);
            out += escape;
        }
    }
    return out + "\"";
}

std::string Two(unsigned value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

// The prefix as the guide gives it: each field two digits.
std::string PrefixOf(const LogEntryTime& t) {
    return "<<" + Two(t.month) + "/" + Two(t.day) + "/" + Two(t.year % 100) + " " + Two(t.hour) +
           ":" + Two(t.minute) + ":" + Two(t.second) + ">> ";
}

// Reads the bytes of an entry without its prefix back to its text; a byte
// sequence that the format does not allow is a finding.
std::wstring Decode(const std::string& bytes, const std::string& about) {
    std::wstring text;
    bool lastWasHighMark = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        const bool highMark = lastWasHighMark;
        lastWasHighMark = false;
        if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            text.push_back(L'\n');
            ++i;
            continue;
        }
        FUZZ_REQUIRE(b != '\n', "a line feed without CR at " + std::to_string(i) + ", " + about);
        if (b != '<') {
            text.push_back(static_cast<wchar_t>(b));
            continue;
        }
        FUZZ_REQUIRE(bytes.compare(i, 3, "<U+") == 0,
                     "a \"<\" that opens no mark at " + std::to_string(i) + ", " + about);
        size_t end = i + 3;
        while (end < bytes.size() && IsUpperHex(bytes[end])) ++end;
        const size_t digits = end - (i + 3);
        FUZZ_REQUIRE(end < bytes.size() && bytes[end] == '>' && digits >= 4 && digits <= 6,
                     "a mark of " + std::to_string(digits) + " digits at " + std::to_string(i) +
                         ", " + about);
        FUZZ_REQUIRE(digits == 4 || bytes[i + 3] != '0',
                     "a mark with a leading zero at " + std::to_string(i) + ", " + about);
        const uint32_t cp =
            static_cast<uint32_t>(std::stoul(bytes.substr(i + 3, digits), nullptr, 16));
        FUZZ_REQUIRE(cp <= 0x10FFFF,
                     "a mark beyond U+10FFFF at " + std::to_string(i) + ", " + about);
        FUZZ_REQUIRE(cp > 0xFF || cp == '<', "a mark for a character with its own byte at " +
                                                 std::to_string(i) + ", " + about);
        FUZZ_REQUIRE(!(highMark && IsLow(cp)),
                     "a pair written as two marks at " + std::to_string(i) + ", " + about);
        if (cp >= 0x10000) {
            text.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<wchar_t>(cp));
            lastWasHighMark = IsHigh(cp);
        }
        i = end;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 4096) return 0;
    const bool timed = (data[0] & 1) != 0;
    const bool lineEnd = (data[0] & 2) != 0;
    LogEntryTime time;
    time.year = 1601 + (data[1] | data[2] << 8) % (30827 - 1601 + 1);
    time.month = 1 + data[3] % 12;
    time.day = 1 + data[4] % 31;
    time.hour = data[5] % 24;
    time.minute = data[6] % 60;
    time.second = data[7] % 60;
    const std::wstring message = fuzz::Utf16FromBytes<wchar_t>(data + 8, size - 8);

    const std::string bytes = EncodeLogEntry(message, timed ? &time : nullptr, lineEnd);
    const std::string about = "message " + fuzz::Shown(message) + ", bytes " + Bytes(bytes);
    std::string body = bytes;
    if (timed) {
        const std::string prefix = PrefixOf(time);
        FUZZ_REQUIRE(bytes.compare(0, prefix.size(), prefix) == 0 && LogEntryPrefix(time) == prefix,
                     "prefix " + Bytes(LogEntryPrefix(time)) + " instead of " + Bytes(prefix) +
                         ", " + about);
        body = bytes.substr(prefix.size());
        FUZZ_REQUIRE(body == EncodeLogEntry(message, nullptr, lineEnd),
                     "the entry with a time is not its prefix and the entry without, " + about);
    }
    const std::wstring expected = lineEnd ? message + L"\n" : message;
    const std::wstring back = Decode(body, about);
    FUZZ_REQUIRE(back == expected, "read back as " + fuzz::Shown(back) + ", " + about);
    return 0;
}
