#include "document_flow.h"
#include "download_claim.h"
#include "file_replacement.h"
#include "open_file_dlg.h"
#include "file_system.h"
#include "log_entry.h"
#include "path_functions.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dialog_driver.h"
#include "test_support.h"
#include "wine_host.h"

namespace {

// The word is what stands between the last two dots of the file name, folded to lower case, and
// the name is everything before it. In a.b.c.d.e that gives d and a.b.c, so the parser does not
// check that the word is a known one. With fewer than two dots in the file name both come back
// empty; the dot in the folder d.ir does not count.
TEST(DownloadName, CarriesTheActionWordBeforeTheLastExtension) {
    const struct {
        std::wstring path, word, name;
    } cases[] = {
        {L"C:\\dl\\Report.doc.OrvexOpen.tmp", L"orvexopen", L"Report.doc"},
        {L"C:\\dl\\report.doc.orvexsave.x", L"orvexsave", L"report.doc"},
        {L"C:\\dl\\a b.pdf.ORVEXOPTOPEN.1", L"orvexoptopen", L"a b.pdf"},
        {L"C:\\dl\\x.orvexdefault.tmp", L"orvexdefault", L"x"},
        {L"C:\\dl\\report.orvexsave", L"", L""},
        {L"C:\\dl\\nodots", L"", L""},
        {L"C:\\d.ir\\file.tmp", L"", L""},
        {L"C:\\dl\\a.b.c.d.e", L"d", L"a.b.c"},
        // Only A to Z fold; other letters stay as they are.
        {L"C:\\dl\\r.doc.\u00c4RVEXOPEN.t", L"\u00c4rvexopen", L"r.doc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        DownloadName parsed = ParseDownloadName(c.path);
        EXPECT_EQ(c.word, parsed.word);
        EXPECT_EQ(c.name, parsed.name);
    }
}

// The word orvexdefault passes the stored action through, even an unknown 7, and is the one word
// here that leaves override false. The three other known words replace the stored action:
// orvexsave turns a stored 2 into 0. An empty or unknown word keeps the stored action but still
// sets override, which PlanAfterSave treats differently when the action is 1.
TEST(ActionWord, ChoosesTheActionAndTheOverride) {
    const struct {
        std::wstring word;
        DWORD stored;
        DWORD action;
        bool override;
    } cases[] = {
        {L"orvexdefault", 0, 0, false},
        {L"orvexdefault", 2, 2, false},
        {L"orvexdefault", 7, 7, false},
        {L"orvexoptopen", 0, 1, true},
        {L"orvexsave", 2, 0, true},
        {L"orvexopen", 0, 2, true},
        {L"", 1, 1, true},
        {L"weird", 2, 2, true},
        {L"OrvexOpen", 1, 1, true} /* the caller folds the case */,
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.word) + " stored " + std::to_string(c.stored));
        ActionChoice choice = ActionForWord(c.word, c.stored);
        EXPECT_EQ(c.action, choice.action);
        EXPECT_EQ(c.override, choice.override);
    }
}

TEST(ActionWord, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(L"orvexopen", FoldAsciiLower(L"OrVeXoPeN"));
    // The characters [ @ ` and { are the direct neighbours of A to Z and a to z, so a range that
    // is off by one at either end would change one of them.
    EXPECT_EQ(L"az[@`{\u00c4", FoldAsciiLower(L"AZ[@`{\u00c4"));
}

TEST(ShellExecuteResult, NamesTheReason) {
    const struct {
        INT_PTR result;
        std::wstring reason;
    } cases[] = {
        {0, L"Unknown Error"},
        {2, L"The specified file was not found."},
        {3, L"The specified path was not found."},
        {5, L"Access to the specified file is denied."},
        {8, L"There is not enough memory to perform the specified action."},
        {26, L"Unknown Error"},
        {31, L"Unknown Error"},
        {32, L"Sharing violation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(c.reason, ShellExecuteReason(c.result));
    }
}

// The last extension decides, without regard to case and after trailing dots and spaces are cut:
// "tool.exe . ." counts as tool.exe. It has to match as a whole, so pyx passes although py, pyw
// and pyz do not, and a name without a dot, such as exe, has no extension to match. A full path is
// accepted as well as a bare name.
TEST(DangerousTypes, ProgramsScriptsAndShortcutsAreNeverOpenedUnasked) {
    const struct {
        std::wstring fileName;
        bool dangerous;
    } cases[] = {
        {L"setup.exe", true},
        {L"SETUP.EXE", true},
        {L"run.bat", true},
        {L"run.cmd", true},
        {L"a.com", true},
        {L"s.scr", true},
        {L"p.pif", true},
        {L"i.msi", true},
        {L"x.js", true},
        {L"x.vbs", true},
        {L"x.wsf", true},
        {L"x.ps1", true},
        {L"x.hta", true},
        {L"x.lnk", true},
        {L"x.url", true},
        {L"x.reg", true},
        {L"x.cpl", true},
        {L"x.jar", true},
        // Scripts for installed interpreters, app packages, shell search and
        // library files, troubleshooting packs, add-ins and installers.
        {L"tool.py", true},
        {L"tool.pyw", true},
        {L"tool.pyz", true},
        {L"app.msix", true},
        {L"app.msixbundle", true},
        {L"app.appx", true},
        {L"app.appxbundle", true},
        {L"app.appinstaller", true},
        {L"start.jnlp", true},
        {L"x.library-ms", true},
        {L"x.search-ms", true},
        {L"x.searchConnector-ms", true},
        {L"x.diagcab", true},
        {L"x.diagcfg", true},
        {L"x.diagpkg", true},
        {L"x.its", true},
        {L"x.xlam", true},
        {L"x.ppam", true},
        {L"x.mof", true},
        {L"x.cab", true},
        // Themes, remote desktop connections, web queries, help projects,
        // update, provisioning and printer packages, sandbox settings,
        // Office add-ins and the rest of the published blocked lists.
        {L"x.msu", true},
        {L"x.theme", true},
        {L"x.themepack", true},
        {L"x.deskthemepack", true},
        {L"x.pyzw", true},
        {L"x.wsb", true},
        {L"x.vsto", true},
        {L"x.xla", true},
        {L"x.appcontent-ms", true},
        {L"x.iqy", true},
        {L"x.rdp", true},
        {L"x.cnt", true},
        {L"x.hpj", true},
        {L"x.mcf", true},
        {L"x.ksh", true},
        {L"x.printerexport", true},
        {L"x.webpnp", true},
        {L"x.osd", true},
        {L"x.mdw", true},
        {L"x.ppkg", true},
        {L"x.csh", true},
        {L"x.htc", true},
        {L"x.udl", true},
        {L"x.pssc", true},
        {L"x.cdxml", true},
        {L"x.aspx", true},
        {L"x.vss", true},
        {L"report.doc", false},
        {L"report.docx", false},
        {L"report.pdf", false},
        {L"page.mht", false},
        {L"page.html", false},
        {L"sheet.xlsx", false},
        {L"notes.txt", false},
        {L"archive.zip", false},
        {L"README", false},
        {L"exe", false},
        {L"x.pyx", false},
        // Windows drops trailing dots and spaces when it opens the file.
        {L"tool.exe.", true},
        {L"tool.exe . .", true},
        {L"TOOL.PY. ", true},
        {L"report.doc.", false},
        {L"C:\\docs\\tool.bat", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.fileName));
        EXPECT_EQ(c.dangerous, IsDangerousDocument(c.fileName));
    }
}

// A dangerous file turns Open into Ask, whether the 2 came from the word or from the setting; it
// changes nothing for Ask or Leave. An action other than 1 or 2 leaves the document where it was
// saved, so an unknown stored 7 neither opens it nor asks.
TEST(PlanAfterSave, AsksOpensOrLeavesTheDocument) {
    const struct {
        const char* name;
        DWORD action;
        bool override;
        bool dangerous;
        // After the step, the first flag is true when the question comes from an action word or
        // replaces an Open. The second flag is true when it comes from a stored 1 without
        // override. Each Ask row sets exactly one of them, and the Open and Leave rows set
        // neither.
        DocumentPlan plan;
    } cases[] = {
        {"stored ask", 1, false, false, {NextStep::Ask, false, true}},
        {"ask by action word", 1, true, false, {NextStep::Ask, true, false}},
        {"ask for a program", 1, false, true, {NextStep::Ask, false, true}},
        {"open", 2, true, false, {NextStep::Open, false, false}},
        {"stored open", 2, false, false, {NextStep::Open, false, false}},
        {"open a program by word", 2, true, true, {NextStep::Ask, true, false}},
        {"stored open of a program", 2, false, true, {NextStep::Ask, true, false}},
        {"never ask", 0, false, false, {NextStep::Leave, false, false}},
        {"save by word", 0, true, true, {NextStep::Leave, false, false}},
        {"unknown stored value", 7, false, false, {NextStep::Leave, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.plan == PlanAfterSave(c.action, c.override, c.dangerous));
    }
}

TEST(SameDocument, ComparesFullPathsWithoutCase) {
    EXPECT_TRUE(IsSameDocumentPath(L"C:\\dl\\Report.doc", L"c:\\DL\\report.DOC"));
    EXPECT_FALSE(IsSameDocumentPath(L"C:\\dl\\Report.doc", L"C:\\docs\\Report.doc"));
    // An empty path names no document, so two of them must not pass as the same one.
    EXPECT_FALSE(IsSameDocumentPath(L"", L""));
    // The comparison is one of text, so dot parts have to be resolved by FullPathOf first; here
    // x\.. drops out and the letter case is all that still differs.
    EXPECT_TRUE(IsSameDocumentPath(FullPathOf(L"C:\\dl\\.\\x\\..\\Report.doc"),
                                   FullPathOf(L"c:\\dl\\report.doc")));
}

FileIdentity Indexed(DWORD serial, ULONGLONG index) {
    FileIdentity id;
    id.hasIndex = true;
    id.volumeSerial = serial;
    id.index = index;
    return id;
}

// Takes the identity by value, so the one passed in stays as it was. Only the first byte of the
// 128-bit id is set; the table passes 0 there for an id that tells nothing.
FileIdentity WithId128(FileIdentity id, ULONGLONG volume, BYTE first) {
    id.hasId128 = true;
    id.volume128 = volume;
    id.id128[0] = first;
    return id;
}

// The 128-bit id decides when both sides have a usable one, even against the index: indexes 1 and
// 2 with the same id are the same file. If either side lacks it, or it is all zero, the volume
// serial and index decide. When no usable form is shared the answer is Unknown, which is not the
// same as Different: a caller still has to find another way to tell.
TEST(FileIdentities, CompareTheRichestFormBothHave) {
    const FileIdentity none;
    const struct {
        const char* name;
        FileIdentity a, b;
        FileMatch match;
    } cases[] = {
        {"same volume and index", Indexed(7, 42), Indexed(7, 42), FileMatch::Same},
        {"another index", Indexed(7, 42), Indexed(7, 43), FileMatch::Different},
        {"another volume", Indexed(7, 42), Indexed(8, 42), FileMatch::Different},
        {"same 128-bit id", WithId128(Indexed(7, 1), 9, 5), WithId128(Indexed(7, 2), 9, 5),
         FileMatch::Same},
        {"another 128-bit id", WithId128(Indexed(7, 1), 9, 5), WithId128(Indexed(7, 1), 9, 6),
         FileMatch::Different},
        {"128-bit id on one side only", WithId128(Indexed(7, 1), 9, 5), Indexed(7, 1),
         FileMatch::Same},
        {"nothing in common", WithId128(none, 9, 5), Indexed(7, 1), FileMatch::Unknown},
        {"nothing at all", none, none, FileMatch::Unknown},
        // A redirector that numbers every file 0 (or -1) tells nothing: two
        // such files are not one.
        {"index 0 on both", Indexed(7, 0), Indexed(7, 0), FileMatch::Unknown},
        {"invalid index on both", Indexed(7, ~0ULL), Indexed(7, ~0ULL), FileMatch::Unknown},
        {"index 0 on one side", Indexed(7, 0), Indexed(7, 42), FileMatch::Unknown},
        {"128-bit id all zero falls back to the index", WithId128(Indexed(7, 1), 9, 0),
         WithId128(Indexed(7, 2), 9, 0), FileMatch::Different},
        {"128-bit id all zero and index 0", WithId128(Indexed(7, 0), 9, 0),
         WithId128(Indexed(7, 0), 9, 0), FileMatch::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.match, CompareFileIdentities(c.a, c.b));
        // The answer must not depend on which file is named first, so each pair is compared both
        // ways.
        EXPECT_EQ(c.match, CompareFileIdentities(c.b, c.a));
    }
}

TEST(FileIdentities, AreReadWithoutStandingInTheWay) {
    orvex_test::TempDir dir;
    const std::wstring path = dir / L"a.doc";
    ASSERT_TRUE(orvex_test::WriteFileBytes(path, "a"));
    // Held open without any sharing, as an editor may hold a document.
    orvex_test::Handle holder(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    // Without this handle the next read would prove nothing. While it is open with share mode 0,
    // Windows refuses another open for reading data, so the identity has to be read without asking
    // for that access.
    ASSERT_TRUE(holder);
    FileIdentity id;
    EXPECT_TRUE(ReadFileIdentity(path, id));
    EXPECT_TRUE(id.hasIndex || id.hasId128);
    holder.reset();
    EXPECT_TRUE(ReadFileIdentity(dir.path(), id)) << "a folder";
    // A failed read leaves the caller's identity as it was, here still 3 and 4. The return value
    // is therefore the sign of failure; the struct may hold an older file's numbers.
    FileIdentity untouched = Indexed(3, 4);
    EXPECT_FALSE(ReadFileIdentity(dir / L"missing.doc", untouched));
    EXPECT_EQ(FileMatch::Same, CompareFileIdentities(Indexed(3, 4), untouched));
}

// Where both files exist their identities decide, so a link or another drive letter still leads to
// the same file. A missing file has no identity to read, and then the paths decide without regard
// to case: c.doc and C.DOC are one document even though neither exists.
TEST(SameDocument, IsOneFileUnderAnyPathAndFallsBackToThePathWhenMissing) {
    orvex_test::TempDir dir;
    // The folder keeps its trailing backslash, so the file names below are appended without one.
    const std::wstring downloads = dir / L"dl\\";
    ASSERT_TRUE(CreateDirectoryW(downloads.c_str(), nullptr));
    const std::wstring a = downloads + L"a.doc";
    const std::wstring b = downloads + L"b.doc";
    ASSERT_TRUE(orvex_test::WriteFileBytes(a, "a"));
    ASSERT_TRUE(orvex_test::WriteFileBytes(b, "b"));
    rdcli_test::FolderLink link(dir / L"link", downloads);
    const std::wstring zView = rdcli_test::ZDriveView(a);

    struct Case {
        std::wstring name, source, target;
        bool same;
    };
    std::vector<Case> cases = {
        {L"one spelling", a, a, true},
        {L"other case and dots", a, dir / L"DL\\.\\x\\..\\A.DOC", true},
        {L"another file", a, b, false},
        {L"target missing", a, downloads + L"c.doc", false},
        {L"both missing, one path", downloads + L"c.doc", downloads + L"C.DOC", true},
        {L"both missing, two paths", downloads + L"c.doc", downloads + L"d.doc", false},
    };
    // The link and the Z: view depend on the system the test runs on, so their rows are added only
    // when they could be made.
    if (link.Made()) {
        cases.push_back({L"through a folder link", a, dir / L"link\\a.doc", true});
        cases.push_back({L"another file through a folder link", a, dir / L"link\\b.doc", false});
    }
    if (!zView.empty()) cases.push_back({L"the Z: drive view", a, zView, true});
    // Under Wine both extra paths must exist, so the rows above cannot drop out there unnoticed.
    // Elsewhere the check fails if both exist at once.
    EXPECT_EQ(orvex_test::UnderWine(), link.Made() && !zView.empty())
        << "Wine shows both other paths";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(c.same, IsSameDocument(c.source, c.target));
        EXPECT_EQ(c.same, IsSameDocument(c.target, c.source));
    }
}

TEST(SaveAsName, IsCutToTheDialogBuffer) {
    EXPECT_EQ(L"report.doc", ProposedNameForDialog(L"report.doc"));
    // The dialog's buffer has 260 characters, one of them for the closing null, so 259 remain for
    // the name. The 300-character name loses its end, and one of exactly 259 stays whole.
    EXPECT_EQ(std::wstring(259, L'a'), ProposedNameForDialog(std::wstring(300, L'a')));
    EXPECT_EQ(std::wstring(259, L'a'), ProposedNameForDialog(std::wstring(259, L'a')));
}

// The last part of the key is the program's title, so a copy of the program under another name
// reads settings of its own.
TEST(Settings, KeyFollowsTheProgramTitle) {
    EXPECT_EQ(L"Software\\Orvex LLC\\Orvex\\OrvexRdCli", SettingsKeyPath(L"OrvexRdCli"));
    EXPECT_EQ(L"Software\\Orvex LLC\\Orvex\\Copy", SettingsKeyPath(L"Copy"));
}

// The buttons are numbered 1000 plus the choice for 0 to 2. A choice outside that range, such as
// 3, gives 0 for no button.
TEST(Prompt, ChoicesMapToTheirRadioButtons) {
    EXPECT_EQ(1001, COpenFileDlg::ButtonOfChoice(1));
    EXPECT_EQ(1000, COpenFileDlg::ButtonOfChoice(0));
    EXPECT_EQ(1002, COpenFileDlg::ButtonOfChoice(2));
    EXPECT_EQ(0, COpenFileDlg::ButtonOfChoice(3));
}

// An id of all 0xFF bytes is as useless as one of all zeros. No index is set, so the comparison
// has nothing to fall back on.
FileIdentity AllOnes128() {
    FileIdentity id;
    id.hasId128 = true;
    id.volume128 = 9;
    memset(id.id128, 0xFF, sizeof id.id128);
    return id;
}

TEST(FileIdentities, WithoutAUsableNumberAreUnknown) {
    EXPECT_EQ(FileMatch::Unknown, CompareFileIdentities(AllOnes128(), AllOnes128()));
    // Each form is judged by itself: index 0 is dropped while the 128-bit id beside it stays.
    const FileIdentity usable = UsableFormsOf(WithId128(Indexed(7, 0), 9, 5));
    EXPECT_TRUE(usable.hasId128);
    EXPECT_FALSE(usable.hasIndex);
}

TEST(DownloadClaims, NameTheFileNotThePath) {
    orvex_test::TempDir dir;
    const std::wstring a = dir / L"a.doc";
    const std::wstring b = dir / L"b.doc";
    ASSERT_TRUE(orvex_test::WriteFileBytes(a, "a"));
    ASSERT_TRUE(orvex_test::WriteFileBytes(b, "b"));
    FileIdentity idA, idA2, idB;
    ASSERT_TRUE(ReadFileIdentity(a, idA));
    ASSERT_TRUE(ReadFileIdentity(dir / L"x\\..\\A.DOC", idA2));
    ASSERT_TRUE(ReadFileIdentity(b, idB));
    // With an identity the path plays no part, so "other path" still gives the same name. That is
    // how two programs handed one file under different spellings meet at one claim.
    EXPECT_EQ(ClaimNameFor(&idA, a), ClaimNameFor(&idA2, L"other path"));
    EXPECT_NE(ClaimNameFor(&idA, a), ClaimNameFor(&idB, b));
    // Without an identity the path decides, in any case.
    EXPECT_EQ(ClaimNameFor(nullptr, L"C:\\dl\\Report.doc"),
              ClaimNameFor(nullptr, L"c:\\DL\\report.DOC"));
    EXPECT_NE(ClaimNameFor(nullptr, L"C:\\dl\\a.doc"), ClaimNameFor(nullptr, L"C:\\dl\\b.doc"));
    // A name built from the path itself would be too long here and would carry the path's
    // backslash along. The claim's name has to stay below MAX_PATH and hold at most one backslash,
    // however long the path is.
    const std::wstring name = ClaimNameFor(nullptr, std::wstring(300, L'x') + L"\\y");
    EXPECT_EQ(std::wstring::npos, name.find(L'\\', name.find(L'\\') + 1)) << "one backslash";
    EXPECT_LT(name.size(), static_cast<size_t>(MAX_PATH));
}

TEST(DownloadClaims, TheFirstHoldsAndTheSecondLearnsIt) {
    orvex_test::TempDir dir;
    const std::wstring a = dir / L"a.doc";
    ASSERT_TRUE(orvex_test::WriteFileBytes(a, "a"));
    // Held by pointer so that the first claim can end in the middle of the test, while the file
    // and the folder stay.
    std::unique_ptr<DownloadClaim> first(new DownloadClaim(a));
    EXPECT_FALSE(first->HeldByAnother());
    {
        // Both claims live in one process and on one thread, so HeldByAnother cannot rest on a
        // lock that its owning thread may simply take again. The path is spelled differently to
        // show that the file counts.
        DownloadClaim second(dir / L"A.DOC");
        EXPECT_TRUE(second.HeldByAnother());
    }
    first.reset();
    DownloadClaim afterwards(a);
    EXPECT_FALSE(afterwards.HeldByAnother()) << "the claim ends with its holder";
}

TEST(DownloadClaims, DiscardOnlyTheClaimedFile) {
    orvex_test::TempDir dir;
    const std::wstring a = dir / L"a.doc";
    ASSERT_TRUE(orvex_test::WriteFileBytes(a, "claimed"));
    // Windows refuses to delete a read-only file, so DiscardClaimedFile has to clear the attribute
    // before it can delete.
    ASSERT_TRUE(SetFileAttributesW(a.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        DownloadClaim claim(a);
        claim.DiscardClaimedFile();
    }
    EXPECT_FALSE(orvex_test::FileExists(a)) << "read-only does not stand in the way";

    ASSERT_TRUE(orvex_test::WriteFileBytes(a, "claimed"));
    // The claim has to know its file from this moment on, because the name is given to another
    // file below. DiscardClaimedFile must then see that the file now at the path is not the
    // claimed one and leave it alone.
    DownloadClaim claim(a);
    // Another hand-over took the name meanwhile: that file is not this one's.
    // (Made before the claimed one goes, so that it cannot get its number.)
    ASSERT_TRUE(orvex_test::WriteFileBytes(dir / L"other.doc", "another download"));
    // The delete and the move have to succeed while the claim is alive, so a claim must not keep
    // its file open in a way that blocks them.
    ASSERT_TRUE(DeleteFileW(a.c_str()));
    ASSERT_TRUE(MoveFileW((dir / L"other.doc").c_str(), a.c_str()));
    claim.DiscardClaimedFile();
    EXPECT_EQ("another download", orvex_test::ReadFileBytes(a));
}

TEST(PathKinds, OnlyARegularFileIsADocument) {
    orvex_test::TempDir dir;
    const std::wstring file = dir / L"a.doc";
    ASSERT_TRUE(orvex_test::WriteFileBytes(file, "a"));
    // Only an extended-length path makes a file of a device's name; Windows
    // takes the same name in a plain path for the device.
    const std::wstring deviceNamed = L"\\\\?\\" + (dir / L"CON.txt");
    ASSERT_TRUE(orvex_test::WriteFileBytes(deviceNamed, "a file named like a device"));
    const struct {
        std::wstring path;
        PathKind kind;
    } cases[] = {
        {file, PathKind::RegularFile},
        {dir / L"A.DOC", PathKind::RegularFile},
        {dir / L"missing.doc", PathKind::Missing},
        {dir.path(), PathKind::Other},
        {dir / L"x\\..", PathKind::Other},
        {L"NUL", PathKind::Other},
        {dir / L"nul.txt", PathKind::Other},
        {L"COM1", PathKind::Other},
        // Console devices have attributes but cannot be opened here at all.
        {L"CON", PathKind::Other},
        {L"CONIN$", PathKind::Other},
        {L"conout$", PathKind::Other},
        {dir / L"CON.txt.orvexopen.tmp", PathKind::Other},
        {dir / L"CON.txt", PathKind::Other},
        {deviceNamed, PathKind::Other},
        {dir / L"LPT1.doc", PathKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(c.kind, KindOfPath(c.path));
    }
    // Held open without any sharing, a file is still a file.
    orvex_test::Handle holder(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(PathKind::RegularFile, KindOfPath(file));
    EXPECT_TRUE(DeleteFileW(deviceNamed.c_str()));
}

TEST(ExtendedLength, IsUsedOnlyBeyondMaxPath) {
    const std::wstring longDir = L"C:\\" + std::wstring(270, L'd') + L"\\a.doc";
    const std::wstring longShare = L"\\\\srv\\share\\" + std::wstring(270, L'd');
    EXPECT_EQ(L"C:\\dl\\a.doc", ExtendedLengthForm(L"C:\\dl\\a.doc"));
    EXPECT_EQ(L"\\\\?\\" + longDir, ExtendedLengthForm(longDir));
    EXPECT_EQ(L"\\\\?\\UNC\\srv\\share\\" + std::wstring(270, L'd'), ExtendedLengthForm(longShare));
    EXPECT_EQ(L"\\\\?\\" + longDir, ExtendedLengthForm(L"\\\\?\\" + longDir));
}

// The shell's answer, injected: only a result above 32 is success.
INT_PTR g_shellResult = 0;
std::wstring g_shellDocument;
// A plain function has no state of its own, so the result goes in and the document comes out
// through the two globals. Set g_shellResult before the call; no program is started.
INT_PTR FakeShell(const std::wstring& document) {
    g_shellDocument = document;
    return g_shellResult;
}

TEST(OpenSavedDocument, AResultOf32OrLessIsAFailureShownAndLogged) {
    const struct {
        INT_PTR result;
        const wchar_t* reason;  // null: success, no box and no entry
    } cases[] = {
        {33, nullptr},
        {42, nullptr},
        {32, L"Sharing violation"},
        {31, L"Unknown Error"},
        {2, L"The specified file was not found."},
        {0, L"Unknown Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        orvex_test::TempDir dir;
        kaltLog log(dir / L"r.log");
        const std::wstring document = L"C:\\docs\\plan.doc";
        g_shellResult = c.result;
        std::wstring boxText;
        bool boxSeen = false;
        std::thread answer([&] {
            HWND box = rdcli_driver::WaitForWindow(GetCurrentProcessId(), L"Error",
                                                   rdcli_driver::Kind::MessageBox,
                                                   c.reason != nullptr ? 10000 : 500);
            if (box == nullptr) return;
            boxSeen = true;
            boxText = rdcli_driver::MessageBoxText(box);
            rdcli_driver::PressButton(box, IDOK);
        });
        OpenSavedDocument(document, log, FakeShell);
        answer.join();
        EXPECT_EQ(document, g_shellDocument);
        EXPECT_EQ(c.reason != nullptr, boxSeen);
        if (c.reason == nullptr) {
            EXPECT_FALSE(orvex_test::FileExists(log.GetFileName()));
            continue;
        }
        const std::wstring message =
            L"   Error while attempting to execute the following command:\n   " + document +
            L"\n   " + c.reason +
            L"\n\n   Please check that you have the appropriate software and file "
            L"associations\n   installed on your local computer.";
        EXPECT_EQ(message, boxText);
        const std::string entry = orvex_test::ReadFileBytes(log.GetFileName());
        EXPECT_NE(std::string::npos, entry.find(EncodeLogEntry(message, nullptr, true))) << entry;
    }
}

}  // namespace
