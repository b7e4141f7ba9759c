#include "log_entry.h"

#include <gtest/gtest.h>

namespace {

TEST(LogEntry, PrefixIsTwoDigitFieldsOfTheLocalTime) {
    const struct {
        LogEntryTime time;  // year, month, day, hour, minute, second
        const char* prefix;
    } cases[] = {
        {{2009, 3, 3, 21, 5, 7}, "<<03/03/09 21:05:07>> "},
        {{2000, 12, 31, 0, 0, 0}, "<<12/31/00 00:00:00>> "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(c.prefix, LogEntryPrefix(c.time));
    }
}

TEST(LogEntry, EncodesSingleBytesAndCrLf) {
    const struct {
        const char* name;
        std::wstring message;
        bool lineEnd;
        std::string bytes;
    } cases[] = {
        {"plain line", L"File Move succeeded", true, "File Move succeeded\r\n"},
        {"no line end", L"Moving:\n   ", false, "Moving:\r\n   "},
        {"every line feed", L"a\nb\n\nc", true, "a\r\nb\r\n\r\nc\r\n"},
        {"Latin-1 as its own byte", L"r\u00e9sum\u00e9 \u00ff\u00a0", false,
         "r\xe9sum\xe9 \xff\xa0"},
        {"above U+00FF as its mark", L"\u0100\u20ac\u4e2d", false, "<U+0100><U+20AC><U+4E2D>"},
        {"a surrogate pair is one character", L"x\U0001F600y", false, "x<U+1F600>y"},
        {"a lone surrogate", L"x\xd800", false, "x<U+D800>"},
        {"the mark's own opening", L"a<b", false, "a<U+003C>b"},
        {"a Japanese path", L"C:\\\u8a08\u753b\\a.doc", false, "C:\\<U+8A08><U+753B>\\a.doc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.bytes, EncodeLogEntry(c.message, nullptr, c.lineEnd));
    }
}

// Reads an entry's bytes back as a reader of the log would: CR LF as a line
// feed, "<U+hex>" as its character, every other byte as itself.
std::wstring Decode(const std::string& bytes) {
    std::wstring text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.compare(i, 2, "\r\n") == 0) {
            text.push_back(L'\n');
            ++i;
        } else if (bytes.compare(i, 3, "<U+") == 0) {
            const size_t end = bytes.find('>', i);
            unsigned long cp = std::stoul(bytes.substr(i + 3, end - i - 3), nullptr, 16);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                text.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
                text.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
            } else {
                text.push_back(static_cast<wchar_t>(cp));
            }
            i = end;
        } else {
            text.push_back(static_cast<unsigned char>(bytes[i]));
        }
    }
    return text;
}

// Whatever a message holds, its entry reads back to it: even text that
// looks like a mark, and characters that are marks' digits.
TEST(LogEntry, EveryEntryReadsBackToItsText) {
    const std::wstring messages[] = {
        L"C:\\Users\\\u592a\u90ce\\Downloads\\\u8a08\u753b.docx",
        L"<U+0041> is not A",
        L"<<01/01/01 00:00:00>> <",
        L"\U0010FFFF\U00010000\xdbff\xdc00",
        L"\xdc00\xd800 lone halves",
        L"\u00ff\u0100<>",
    };
    for (const std::wstring& message : messages) {
        SCOPED_TRACE(testing::PrintToString(message));
        const std::string bytes = EncodeLogEntry(message, nullptr, false);
        for (char b : bytes) EXPECT_NE('?', b);
        EXPECT_EQ(message, Decode(bytes));
    }
}

}  // namespace
