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
