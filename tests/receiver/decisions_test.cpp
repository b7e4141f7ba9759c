#include "document_flow.h"
#include "file_replacement.h"
#include "open_file_dlg.h"
#include "path_functions.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"
#include "wine_host.h"

namespace {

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

TEST(PlanAfterSave, AsksOpensOrLeavesTheDocument) {
    const struct {
        const char* name;
        DWORD action;
        bool override;
        bool dangerous;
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
    EXPECT_FALSE(IsSameDocumentPath(L"", L""));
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

FileIdentity WithId128(FileIdentity id, ULONGLONG volume, BYTE first) {
    id.hasId128 = true;
    id.volume128 = volume;
    id.id128[0] = first;
    return id;
}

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.match, CompareFileIdentities(c.a, c.b));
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
    ASSERT_TRUE(holder);
    FileIdentity id;
    EXPECT_TRUE(ReadFileIdentity(path, id));
    EXPECT_TRUE(id.hasIndex || id.hasId128);
    holder.reset();
    EXPECT_TRUE(ReadFileIdentity(dir.path(), id)) << "a folder";
    FileIdentity untouched = Indexed(3, 4);
    EXPECT_FALSE(ReadFileIdentity(dir / L"missing.doc", untouched));
    EXPECT_EQ(FileMatch::Same, CompareFileIdentities(Indexed(3, 4), untouched));
}

TEST(SameDocument, IsOneFileUnderAnyPathAndFallsBackToThePathWhenMissing) {
    orvex_test::TempDir dir;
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
    if (link.Made()) {
        cases.push_back({L"through a folder link", a, dir / L"link\\a.doc", true});
        cases.push_back({L"another file through a folder link", a, dir / L"link\\b.doc", false});
    }
    if (!zView.empty()) cases.push_back({L"the Z: drive view", a, zView, true});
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
    EXPECT_EQ(std::wstring(259, L'a'), ProposedNameForDialog(std::wstring(300, L'a')));
    EXPECT_EQ(std::wstring(259, L'a'), ProposedNameForDialog(std::wstring(259, L'a')));
}

TEST(Settings, KeyFollowsTheProgramTitle) {
    EXPECT_EQ(L"Software\\Orvex LLC\\Orvex\\OrvexRdCli", SettingsKeyPath(L"OrvexRdCli"));
    EXPECT_EQ(L"Software\\Orvex LLC\\Orvex\\Copy", SettingsKeyPath(L"Copy"));
}

TEST(Prompt, ChoicesMapToTheirRadioButtons) {
    EXPECT_EQ(1001, COpenFileDlg::ButtonOfChoice(1));
    EXPECT_EQ(1000, COpenFileDlg::ButtonOfChoice(0));
    EXPECT_EQ(1002, COpenFileDlg::ButtonOfChoice(2));
    EXPECT_EQ(0, COpenFileDlg::ButtonOfChoice(3));
}

}  // namespace
