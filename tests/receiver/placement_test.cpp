// Putting a download in the place of the user's file, step by step: with the
// system's own calls, and with calls that fail (or let another program in)
// at each step, so that every way out can be looked at.
#include "file_replacement.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "file_checks.h"
#include "file_system.h"
#include "hex_text.h"
#include "kalt_log.h"
#include "test_support.h"

namespace {

using orvex_test::FileExists;
using orvex_test::Handle;
using orvex_test::ReadFileBytes;
using orvex_test::TempDir;
using orvex_test::WriteFileBytes;
using rdcli_test::ErrorText;
using rdcli_test::FilesIn;
using rdcli_test::Logged;
using rdcli_test::LogLines;
using rdcli_test::RestrictiveAttributes;

const DWORD kReadOnlyHidden = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// A handle that another program keeps on a file: no delete sharing.
Handle HoldWithoutDeleteSharing(const std::wstring& path) {
    return Handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
}

// The system's calls, each of which a test can replace.
class TestCalls : public PlacementCalls {
  public:
    using Rename = std::function<bool(HANDLE file, const std::wstring& to, bool replace)>;
    using Link = std::function<bool(const std::wstring& link, const std::wstring& existing)>;
    Rename rename;
    Link link;

    bool RenameFile(HANDLE file, const std::wstring& to, bool replace) const override {
        return rename ? rename(file, to, replace) : PlacementCalls::RenameFile(file, to, replace);
    }
    bool CreateLink(const std::wstring& name, const std::wstring& existing) const override {
        return link ? link(name, existing) : PlacementCalls::CreateLink(name, existing);
    }
};

class Placing : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(CreateDirectoryW(downloads_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(docs_.c_str(), nullptr));
        log_.SetLevel(1);
    }
    void TearDown() override {
        held_.clear();
        for (const std::wstring& folder : {downloads_, docs_}) {
            for (const std::wstring& name : FilesIn(folder)) {
                SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            }
        }
    }

    std::wstring Download(const std::string& content = "new document") {
        EXPECT_TRUE(WriteFileBytes(download_, content));
        return download_;
    }
    void Existing(const std::string& content, DWORD attributes = 0) {
        ASSERT_TRUE(WriteFileBytes(target_, content));
        if (attributes != 0) {
            ASSERT_TRUE(SetFileAttributesW(target_.c_str(), attributes));
        }
    }
    Placement Place() {
        return PlaceDownload(download_, target_, FileExists(target_), log_, calls_);
    }
    std::wstring Aside(unsigned attempt = 0) const {
        return AsideNameFor(target_, GetCurrentProcessId(), attempt);
    }
    std::wstring Temporary(unsigned attempt = 0) const {
        return TemporaryNameFor(target_, GetCurrentProcessId(), attempt);
    }
    std::vector<std::string> Log() const { return LogLines(ReadFileBytes(log_.GetFileName())); }

    // The system's calls, with `hook` run before the rename that puts the
    // download at the target; the hook may answer for the rename itself.
    using RenameHook = std::function<bool(HANDLE file, bool replace, bool& result)>;
    void BeforeRenameIntoPlace(RenameHook hook) {
        calls_.rename = [this, hook](HANDLE file, const std::wstring& to, bool replace) {
            bool result = false;
            if (to == target_ && hook(file, replace, result)) return result;
            return system_.RenameFile(file, to, replace);
        };
    }
    // The temporary name is on another volume: the download is copied.
    void AcrossVolumes() {
        TestCalls::Rename rename = calls_.rename;
        calls_.rename = [this, rename](HANDLE file, const std::wstring& to, bool replace) {
            if (to != target_ && to != download_) return Fail(ERROR_NOT_SAME_DEVICE);
            return rename ? rename(file, to, replace) : system_.RenameFile(file, to, replace);
        };
    }
    // A volume without hard links (FAT, exFAT).
    void WithoutHardLinks() {
        calls_.link = [](const std::wstring&, const std::wstring&) {
            return Fail(ERROR_INVALID_FUNCTION);
        };
    }

    TempDir dir_;
    const std::wstring downloads_ = dir_ / L"dl\\";
    const std::wstring docs_ = dir_ / L"docs\\";
    const std::wstring download_ = downloads_ + L"plan.doc.orvexsave.tmp";
    const std::wstring target_ = docs_ + L"plan.doc";
    kaltLog log_{dir_ / L"r.log"};
    const PlacementCalls system_;
    TestCalls calls_;
    std::vector<Handle> held_;
};

TEST_F(Placing, WithinAVolumeTheDownloadIsRenamedNotCopied) {
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "to a free name");
        Download();
        if (existing) Existing("old document");
        FileIdentity before;
        ASSERT_TRUE(ReadFileIdentity(download_, before));
        const Placement placed = Place();
        ASSERT_TRUE(placed.placed) << testing::PrintToString(placed.failureText);
        EXPECT_EQ(L"plan.doc", placed.name);
        EXPECT_EQ("new document", ReadFileBytes(target_));
        FileIdentity after;
        ASSERT_TRUE(ReadFileIdentity(target_, after));
        EXPECT_EQ(FileMatch::Same, CompareFileIdentities(before, after)) << "the same file";
        EXPECT_EQ(std::vector<std::wstring>{L"plan.doc"}, FilesIn(docs_));
        EXPECT_TRUE(FilesIn(downloads_).empty());
        ASSERT_TRUE(DeleteFileW(target_.c_str()));
    }
    EXPECT_FALSE(FileExists(log_.GetFileName())) << "no error";
}

// Until the one rename, the user's name holds the old file, which also has
// its second name; the download waits whole under the temporary name.
TEST_F(Placing, TheUsersNameHoldsTheOldFileUntilOneRenamePutsTheNewOneThere) {
    for (bool across : {false, true}) {
        SCOPED_TRACE(across ? "copied across volumes" : "renamed within a volume");
        Download(std::string(3 * 1024 * 1024 + 5, 'n'));
        FILETIME written = {};
        {
            Handle file(CreateFileW(download_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &written));
        }
        Existing("old document", FILE_ATTRIBUTE_HIDDEN);
        calls_ = TestCalls();
        bool seen = false;
        BeforeRenameIntoPlace([&](HANDLE, bool replace, bool&) {
            seen = true;
            EXPECT_TRUE(replace);
            EXPECT_EQ("old document", ReadFileBytes(target_));
            EXPECT_EQ("old document", ReadFileBytes(Aside()));
            EXPECT_TRUE(ReadFileBytes(Temporary()) == std::string(3 * 1024 * 1024 + 5, 'n'));
            EXPECT_EQ(across, FileExists(download_)) << "a copy leaves the download in place";
            return false;
        });
        if (across) AcrossVolumes();
        const Placement placed = Place();
        ASSERT_TRUE(placed.placed) << testing::PrintToString(placed.failureText);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(ReadFileBytes(target_) == std::string(3 * 1024 * 1024 + 5, 'n'));
        EXPECT_EQ(0u, RestrictiveAttributes(target_));
        EXPECT_EQ(std::vector<std::wstring>{L"plan.doc"}, FilesIn(docs_));
        EXPECT_TRUE(FilesIn(downloads_).empty()) << "the download is gone once it is in place";
        Handle file(CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr));
        FILETIME now = {};
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &now));
        EXPECT_EQ(0, CompareFileTime(&written, &now)) << "the time of the last change stays";
        file.reset();
        ASSERT_TRUE(DeleteFileW(target_.c_str()));
    }
}

// Names that another program (or an earlier run under the same process id)
// left are never overwritten: the next free name is taken.
TEST_F(Placing, TakenSideNamesAreLeftAlone) {
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "with hard links" : "without hard links");
        calls_ = TestCalls();
        if (!links) WithoutHardLinks();
        Download();
        Existing("old document");
        ASSERT_TRUE(WriteFileBytes(Aside(), "someone's aside"));
        ASSERT_TRUE(WriteFileBytes(Temporary(), "someone's temporary"));
        bool seen = false;
        BeforeRenameIntoPlace([&](HANDLE, bool, bool&) {
            seen = true;
            EXPECT_EQ("old document", ReadFileBytes(Aside(1)));
            EXPECT_EQ("new document", ReadFileBytes(Temporary(1)));
            return false;
        });
        ASSERT_TRUE(Place().placed);
        EXPECT_TRUE(seen);
        EXPECT_EQ("new document", ReadFileBytes(target_));
        EXPECT_EQ("someone's aside", ReadFileBytes(Aside()));
        EXPECT_EQ("someone's temporary", ReadFileBytes(Temporary()));
        EXPECT_EQ(3u, FilesIn(docs_).size());
        for (const std::wstring& name : {target_, Aside(), Temporary()}) {
            ASSERT_TRUE(DeleteFileW(name.c_str()));
        }
    }
}

// A name of 255 characters that ends with this process's mark twice: cut to
// fit, its second name would be the name itself, and a volume without hard
// links would "rename" the file onto its own name and then find the name
// taken by it.
TEST_F(Placing, ANameEndingInItsOwnMarkIsReplacedLikeAnyOther) {
    const std::wstring mark = L".~" + win32::HexDigits(GetCurrentProcessId());
    const std::wstring name = std::wstring(255 - 2 * mark.size(), L'p') + mark + mark;
    const std::wstring target = ExtendedLengthForm(docs_ + name);
    for (bool links : {true, false}) {
        SCOPED_TRACE(links ? "with hard links" : "without hard links");
        calls_ = TestCalls();
        if (!links) WithoutHardLinks();
        Download();
        ASSERT_TRUE(WriteFileBytes(target, "old document"));
        const Placement placed = PlaceDownload(download_, target, true, log_, calls_);
        EXPECT_TRUE(placed.placed) << testing::PrintToString(placed.failureText);
        EXPECT_EQ("new document", ReadFileBytes(target));
        EXPECT_EQ(std::vector<std::wstring>{name}, FilesIn(docs_));
        DeleteFileW(target.c_str());
    }
}

// A file that another program puts at the chosen name while the download is
// on its way is that program's: a failed move never removes it, whatever
// the failure.
TEST_F(Placing, AFileThatAnotherProgramPutsAtTheTargetIsKept) {
    const struct {
        const char* name;
        bool across;
        DWORD failure;  // 0: the system's own answer ("already exists")
    } cases[] = {
        {"already exists", false, 0},
        {"already exists, copied", true, 0},
        {"another failure", false, ERROR_WRITE_PROTECT},
        {"another failure, copied", true, ERROR_WRITE_PROTECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = TestCalls();
        Download();
        BeforeRenameIntoPlace([&](HANDLE, bool replace, bool& result) {
            EXPECT_FALSE(replace) << "the name was free";
            EXPECT_TRUE(WriteFileBytes(target_, "another program's"));
            if (c.failure == 0) return false;
            result = Fail(c.failure);
            return true;
        });
        if (c.across) AcrossVolumes();
        const Placement placed = Place();
        EXPECT_FALSE(placed.placed);
        EXPECT_STREQ(L"MOVE ERROR", placed.failureTitle);
        const DWORD error = c.failure == 0 ? ERROR_ALREADY_EXISTS : c.failure;
        EXPECT_EQ(L"File could not be moved:\n   " + download_ + L"\n   " + ErrorText(error),
                  placed.failureText);
        EXPECT_EQ("another program's", ReadFileBytes(target_));
        EXPECT_EQ(std::vector<std::wstring>{L"plan.doc"}, FilesIn(docs_)) << "no temporary file";
        EXPECT_EQ(download_, placed.downloadAt);
        EXPECT_EQ("new document", ReadFileBytes(download_));
        ASSERT_TRUE(DeleteFileW(target_.c_str()));
    }
    EXPECT_FALSE(FileExists(log_.GetFileName()));
}

// However the replacement fails, the user keeps the old file under its name
// with its attributes, and gets the download back where it was.
TEST_F(Placing, AFailedReplacementLeavesEverythingAsItWas) {
    for (bool links : {true, false}) {
        for (bool across : {false, true}) {
            SCOPED_TRACE(std::string(links ? "with" : "without") + " hard links, " +
                         (across ? "copied" : "renamed"));
            calls_ = TestCalls();
            Download();
            Existing("old document", kReadOnlyHidden);
            BeforeRenameIntoPlace([&](HANDLE, bool replace, bool& result) {
                EXPECT_EQ(links, replace);
                result = Fail(ERROR_WRITE_PROTECT);
                return true;
            });
            if (across) AcrossVolumes();
            if (!links) WithoutHardLinks();
            const Placement placed = Place();
            EXPECT_FALSE(placed.placed);
            EXPECT_EQ(L"File could not be moved:\n   " + download_ + L"\n   " +
                          ErrorText(ERROR_WRITE_PROTECT),
                      placed.failureText);
            EXPECT_EQ("old document", ReadFileBytes(target_));
            EXPECT_EQ(kReadOnlyHidden, RestrictiveAttributes(target_));
            EXPECT_EQ(std::vector<std::wstring>{L"plan.doc"}, FilesIn(docs_));
            EXPECT_EQ("new document", ReadFileBytes(download_));
            SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
    EXPECT_FALSE(FileExists(log_.GetFileName()));
}

// When what was made for the replacement cannot be undone, nothing is lost:
// what stays keeps its attributes, and an error entry says where it is.
TEST_F(Placing, WhatCannotBeUndoneStaysWithItsAttributesAndIsLogged) {
    const struct {
        const char* name;
        bool links;
        bool placed;
        const char* entry;
    } cases[] = {
        // The second name is held open: the failed rename leaves it.
        {"second name left", true, false,
         "T Error - A second name made for the existing file could not be removed; it is at:"},
        // Renamed aside, the old file cannot go back: its name was taken.
        {"not put back", false, false,
         "T Error - The existing file could not be put back; it is kept at:"},
        // The new file is in place; the old one is held open.
        {"replaced file left", true, true,
         "T Error - The replaced file could not be removed; it is at:"},
        {"replaced file left, renamed aside", false, true,
         "T Error - The replaced file could not be removed; it is at:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = TestCalls();
        if (!c.links) WithoutHardLinks();
        Download();
        Existing("old document", kReadOnlyHidden);
        BeforeRenameIntoPlace([&](HANDLE file, bool replace, bool& result) {
            if (c.placed) {
                result = system_.RenameFile(file, target_, replace);
                held_.push_back(HoldWithoutDeleteSharing(Aside()));
                EXPECT_TRUE(held_.back());
                return true;
            }
            if (c.links) {
                held_.push_back(HoldWithoutDeleteSharing(Aside()));
            } else {
                EXPECT_TRUE(WriteFileBytes(target_, "another program's"));
            }
            result = Fail(ERROR_WRITE_PROTECT);
            return true;
        });
        const Placement placed = Place();
        held_.clear();
        EXPECT_EQ(c.placed, placed.placed);
        EXPECT_EQ("old document", ReadFileBytes(Aside()));
        EXPECT_EQ(kReadOnlyHidden, RestrictiveAttributes(Aside()));
        EXPECT_EQ(c.placed  ? "new document"
                  : c.links ? "old document"
                            : "another program's",
                  ReadFileBytes(target_));
        const std::vector<std::string> expected = {c.entry, "     " + Logged(Aside())};
        EXPECT_EQ(expected, Log());
        for (const std::wstring& name : FilesIn(docs_)) {
            SetFileAttributesW((docs_ + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            ASSERT_TRUE(DeleteFileW((docs_ + name).c_str()));
        }
        DeleteFileW(download_.c_str());
        DeleteFileW(log_.GetFileName().c_str());
    }
}

// The download that cannot go back to its own name (another hand-over took
// it) stays under the temporary name, and the caller learns where.
TEST_F(Placing, ADownloadThatCannotGoBackIsFoundWhereItIs) {
    Download();
    Existing("old document");
    BeforeRenameIntoPlace([&](HANDLE, bool, bool& result) {
        EXPECT_TRUE(WriteFileBytes(download_, "the next hand-over"));
        result = Fail(ERROR_WRITE_PROTECT);
        return true;
    });
    const Placement placed = Place();
    EXPECT_FALSE(placed.placed);
    EXPECT_EQ(Temporary(), placed.downloadAt);
    EXPECT_EQ("new document", ReadFileBytes(Temporary()));
    EXPECT_EQ("the next hand-over", ReadFileBytes(download_));
    EXPECT_EQ("old document", ReadFileBytes(target_));
}

TEST_F(Placing, ATargetThatCannotBeReplacedChangesNothing) {
    Download();
    Existing("old document", FILE_ATTRIBUTE_READONLY);
    Handle holder = HoldWithoutDeleteSharing(target_);
    ASSERT_TRUE(holder);
    Handle probe(CreateFileW(target_.c_str(), DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    const DWORD error = GetLastError();
    ASSERT_FALSE(probe);
    const Placement placed = Place();
    EXPECT_FALSE(placed.placed);
    EXPECT_STREQ(L"DELETE ERROR", placed.failureTitle);
    EXPECT_EQ(L"Existing file could not be deleted:\n   " + target_ + L"\n   " + ErrorText(error),
              placed.failureText);
    holder.reset();
    EXPECT_EQ(std::vector<std::wstring>{L"plan.doc"}, FilesIn(docs_));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), RestrictiveAttributes(target_));
    EXPECT_EQ("new document", ReadFileBytes(download_));
}

// Windows opens a device for CON.txt in any folder: nothing is put there.
TEST_F(Placing, ADeviceNameIsNoTarget) {
    Download();
    const Placement placed = PlaceDownload(download_, docs_ + L"CON.txt", false, log_);
    EXPECT_FALSE(placed.placed);
    EXPECT_EQ(
        L"File could not be moved:\n   " + download_ + L"\n   " + ErrorText(ERROR_INVALID_NAME),
        placed.failureText);
    EXPECT_EQ("new document", ReadFileBytes(download_));
    EXPECT_TRUE(FilesIn(docs_).empty());
}

// Windows drops the trailing dots and spaces: the name is the one on disk.
TEST_F(Placing, TheNameIsTheOneTheFileHasOnDisk) {
    Download();
    const std::wstring padded = docs_ + L"tool.pdf____.exe . . . ";
    const Placement placed = PlaceDownload(download_, padded, false, log_);
    ASSERT_TRUE(placed.placed);
    EXPECT_EQ(L"tool.pdf____.exe", placed.name);
    EXPECT_EQ(std::vector<std::wstring>{L"tool.pdf____.exe"}, FilesIn(docs_));
}

// The receiver ended at every step of a replacement (by a kill, a crash or
// the power): the user's name holds the whole old file or the whole new one
// (on a volume without hard links it may be empty for a moment, with both
// files whole beside it), and neither file is ever lost.
TEST(PlacementEnded, AtAnyStepLosesNeitherFile) {
    const std::string old = "the user's own file";
    const std::string content(2 * 1024 * 1024 + 3, 'n');
    for (const wchar_t* way : {L"-", L"c", L"f", L"cf"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(way)));
        bool completed = false;
        for (int step = 1; step < 30 && !completed; ++step) {
            SCOPED_TRACE(step);
            TempDir dir;
            const std::wstring download = dir / L"dl.tmp";
            const std::wstring target = dir / L"plan.doc";
            ASSERT_TRUE(WriteFileBytes(download, content));
            ASSERT_TRUE(WriteFileBytes(target, old));
            ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
            const DWORD exit = orvex_test::RunAndWait(
                orvex_test::QuoteArg(orvex_test::BinPath(L"placement_runner.exe")) + L" " +
                orvex_test::QuoteArg(download) + L" " + orvex_test::QuoteArg(target) + L" " + way +
                L" " + std::to_wstring(step));
            ASSERT_TRUE(exit == 0 || exit == 99) << exit;
            completed = exit == 0;

            std::string aside, temporary;
            for (const std::wstring& name : FilesIn(dir.path() + L"\\")) {
                const std::wstring path = dir / name;
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (name == L"plan.doc" || name == L"dl.tmp") continue;
                if (name.find(L".tmp") != std::wstring::npos) {
                    temporary = ReadFileBytes(path);
                    EXPECT_EQ(name.substr(0, 10), L"plan.doc.~") << "a temporary name";
                } else {
                    aside = ReadFileBytes(path);
                    EXPECT_EQ(name.substr(0, 10), L"plan.doc.~") << "a second name";
                }
            }
            const std::string atName = ReadFileBytes(target);
            const bool present = FileExists(target);
            if (present) {
                EXPECT_TRUE(atName == old || atName == content) << atName.size() << " bytes";
            } else {
                EXPECT_NE(std::wstring::npos, std::wstring(way).find(L'f')) << "never empty";
                EXPECT_EQ(old, aside);
            }
            if (atName != content) {
                EXPECT_TRUE(ReadFileBytes(download) == content || temporary == content)
                    << "the download is whole";
            }
            if (!aside.empty()) {
                EXPECT_EQ(old, aside) << "what stands beside is the old file";
            }
            if (completed) {
                EXPECT_TRUE(atName == content);
                EXPECT_EQ(std::vector<std::wstring>{L"plan.doc"}, FilesIn(dir.path() + L"\\"));
            }
        }
        EXPECT_TRUE(completed) << "ran to the end";
    }
}

TEST(SideNames, FitBesideTheTargetAndCarryTheProcessId) {
    const std::wstring folder = L"Q:\\";
    const struct {
        const char* name;
        std::wstring target;
        unsigned attempt;
        std::wstring aside, temporary;
    } cases[] = {
        {"short", L"Q:\\plan.doc", 0, L"Q:\\plan.doc.~1A2B", L"Q:\\plan.doc.~1A2B.tmp"},
        {"next attempt", L"Q:\\plan.doc", 0x1f, L"Q:\\plan.doc.~1A2B-1F",
         L"Q:\\plan.doc.~1A2B-1F.tmp"},
        {"stored form", L"Q:\\tool.exe . .", 0, L"Q:\\tool.exe.~1A2B", L"Q:\\tool.exe.~1A2B.tmp"},
        {"250 characters", folder + std::wstring(246, L'a') + L".doc", 0,
         folder + std::wstring(245, L'a') + L".doc.~1A2B",
         folder + std::wstring(241, L'a') + L".doc.~1A2B.tmp"},
        {"255 characters", folder + std::wstring(251, L'a') + L".doc", 0x63,
         folder + std::wstring(242, L'a') + L".doc.~1A2B-63",
         folder + std::wstring(238, L'a') + L".doc.~1A2B-63.tmp"},
        // Beyond MAX_PATH the names take the extended-length form.
        {"a long folder", L"C:\\" + std::wstring(200, L'd') + L"\\" + std::wstring(60, L'a'), 0,
         L"\\\\?\\C:\\" + std::wstring(200, L'd') + L"\\" + std::wstring(60, L'a') + L".~1A2B",
         L"\\\\?\\C:\\" + std::wstring(200, L'd') + L"\\" + std::wstring(60, L'a') + L".~1A2B.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.aside, AsideNameFor(c.target, 0x1A2B, c.attempt));
        EXPECT_EQ(c.temporary, TemporaryNameFor(c.target, 0x1A2B, c.attempt));
    }
}

}  // namespace
