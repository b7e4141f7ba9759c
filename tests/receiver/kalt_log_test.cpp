#include "kalt_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using orvex_test::ReadFileBytes;
using orvex_test::TempDir;

const char kPrefixPattern[] = "<<\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d>> ";

// Replaces every timestamp prefix with "<<T>> " after checking its form.
std::string MaskPrefixes(const std::string& bytes) {
    return std::regex_replace(bytes, std::regex(kPrefixPattern), "<<T>> ");
}

TEST(KaltLog, PrefixIsTwoDigitFieldsOfTheLocalTime) {
    SYSTEMTIME time = {};
    time.wYear = 2009;
    time.wMonth = 3;
    time.wDay = 3;
    time.wHour = 21;
    time.wMinute = 5;
    time.wSecond = 7;
    EXPECT_EQ("<<03/03/09 21:05:07>> ", kaltLog::FormatPrefix(time));
    time.wYear = 2000;
    time.wMonth = 12;
    time.wDay = 31;
    time.wHour = 0;
    time.wMinute = 0;
    time.wSecond = 0;
    EXPECT_EQ("<<12/31/00 00:00:00>> ", kaltLog::FormatPrefix(time));
}

TEST(KaltLog, EncodesSingleBytesAndCrLf) {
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
        EXPECT_EQ(c.bytes, kaltLog::EncodeEntry(c.message, nullptr, c.lineEnd));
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
TEST(KaltLog, EveryEntryReadsBackToItsText) {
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
        const std::string bytes = kaltLog::EncodeEntry(message, nullptr, false);
        for (char b : bytes) EXPECT_NE('?', b);
        EXPECT_EQ(message, Decode(bytes));
    }
}

// Restores the current folder of the process on destruction.
class CurrentFolder {
  public:
    CurrentFolder() {
        wchar_t folder[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, folder);
        saved_ = folder;
    }
    ~CurrentFolder() { SetCurrentDirectoryW(saved_.c_str()); }

  private:
    std::wstring saved_;
};

TEST(KaltLog, DefaultFileIsInTheCurrentFolderOfItsConstruction) {
    TempDir first;
    TempDir second;
    // Back before the folders go: the current folder cannot be removed.
    CurrentFolder restore;
    ASSERT_TRUE(SetCurrentDirectoryW(first.path().c_str()));
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L""}) {
        kaltLog log(name);
        EXPECT_EQ(first / L"DefaultLog.log", log.GetFileName());
        EXPECT_EQ(1, log.GetLevel());
    }
    kaltLog log;
    log.WriteError(L"before");
    // As the Save As dialog does.
    ASSERT_TRUE(SetCurrentDirectoryW(second.path().c_str()));
    log.WriteError(L"after");
    EXPECT_EQ("<<T>> before\r\n<<T>> after\r\n",
              MaskPrefixes(ReadFileBytes(first / L"DefaultLog.log")));
    EXPECT_FALSE(orvex_test::FileExists(second / L"DefaultLog.log"));
}

TEST(KaltLog, WritesEntriesAndContinuationsAsLines) {
    TempDir dir;
    kaltLog log(dir / L"r.log");
    log.SetLevel(2);
    log.WriteInfo(L"Resetting Attribs on:\n   ", false, true);
    log.WriteInfo(L"C:\\t\\x.doc", true, false);
    log.Write(L"first\nsecond");
    log.WriteInfo(L"", false, false);  // never written, not even its prefix
    log.Write(nullptr);
    const std::string bytes = ReadFileBytes(dir / L"r.log");
    EXPECT_EQ(
        "<<T>> Resetting Attribs on:\r\n   C:\\t\\x.doc\r\n"
        "<<T>> first\r\nsecond\r\n",
        MaskPrefixes(bytes))
        << bytes;
}

// Receivers that finish at once append to one log: every entry arrives, and
// arrives whole, its lines together.
TEST(KaltLog, EntriesWrittenAtOnceStayWhole) {
    TempDir dir;
    const std::wstring name = dir / L"r.log";
    const int kWriters = 16;
    const int kEntries = 400;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&name, w] {
            kaltLog log(name);
            for (int i = 0; i < kEntries; ++i) {
                const std::wstring id = std::to_wstring(w) + L"." + std::to_wstring(i);
                log.Write(L"Moving:\n   from " + id + L"\n   to:\n   to " + id +
                          L"\nFile Move succeeded");
            }
        });
    }
    for (std::thread& writer : writers) writer.join();

    std::istringstream in(MaskPrefixes(ReadFileBytes(name)));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(static_cast<size_t>(kWriters * kEntries * 5), lines.size());
    std::set<std::string> seen;
    for (size_t i = 0; i + 4 < lines.size(); i += 5) {
        SCOPED_TRACE(i);
        ASSERT_EQ("<<T>> Moving:\r", lines[i]);
        const std::string id = lines[i + 1].substr(std::string("   from ").size());
        EXPECT_EQ("   from " + id, lines[i + 1]);
        EXPECT_EQ("   to:\r", lines[i + 2]);
        EXPECT_EQ("   to " + id, lines[i + 3]);
        EXPECT_EQ("File Move succeeded\r", lines[i + 4]);
        EXPECT_TRUE(seen.insert(id).second) << id << " twice";
    }
    EXPECT_EQ(static_cast<size_t>(kWriters * kEntries), seen.size());
}

TEST(KaltLog, LevelsChooseTheEntries) {
    const struct {
        int level;
        std::string expected;
        bool fileExists;
    } cases[] = {
        {-1, "", false},
        {0, "", false},
        {1, "<<T>> error\r\n", true},
        {2, "<<T>> error\r\n<<T>> info\r\n", true},
        {7, "<<T>> error\r\n<<T>> info\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        TempDir dir;
        kaltLog log(dir / L"r.log");
        log.SetLevel(c.level);
        EXPECT_EQ(c.level, log.GetLevel());
        log.WriteError(L"error");
        log.WriteInfo(L"info");
        EXPECT_EQ(c.fileExists, orvex_test::FileExists(dir / L"r.log"));
        EXPECT_EQ(c.expected, MaskPrefixes(ReadFileBytes(dir / L"r.log")));
    }
}

TEST(KaltLog, AppendsToWhatIsThereAndSharesTheFile) {
    TempDir dir;
    const std::wstring name = dir / L"r.log";
    ASSERT_TRUE(orvex_test::WriteFileBytes(name, "old\r\n"));
    // A reader that shares reading and writing, as a log viewer does.
    orvex_test::Handle reader(CreateFileW(name.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    kaltLog log(name);
    log.Write(L"new", true, false);
    EXPECT_EQ("old\r\nnew\r\n", ReadFileBytes(name));
}

TEST(KaltLog, DropsTheEntryAfterTenAttemptsOnALockedFile) {
    TempDir dir;
    const std::wstring name = dir / L"r.log";
    orvex_test::Handle lock(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(lock);
    kaltLog log(name);
    const DWORD start = GetTickCount();
    log.WriteError(L"lost");
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 900u) << "ten waits of 100 ms follow the ten failed attempts";
    EXPECT_LT(elapsed, 5000u);
    lock.reset();
    EXPECT_EQ("", ReadFileBytes(name));
}

TEST(KaltLog, WritesOnceALockIsReleasedWithinTheAttempts) {
    TempDir dir;
    const std::wstring name = dir / L"r.log";
    orvex_test::Handle lock(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(lock);
    // The first attempt comes at once, the last some 900 ms later: released
    // early in that window, so that a loaded machine cannot push the release
    // past it.
    std::thread release([&lock] {
        Sleep(150);
        lock.reset();
    });
    kaltLog log(name);
    log.WriteError(L"kept");
    release.join();
    EXPECT_EQ("<<T>> kept\r\n", MaskPrefixes(ReadFileBytes(name)));
}

TEST(KaltLog, UnwritableFolderLosesTheEntryQuietly) {
    TempDir dir;
    kaltLog log(dir / L"missing-folder\\r.log");
    log.WriteError(L"lost");
    EXPECT_FALSE(orvex_test::FileExists(dir / L"missing-folder\\r.log"));
}

}  // namespace
