#include "document_flow.h"
#include "file_replacement.h"
#include "open_file_dlg.h"

#include <gtest/gtest.h>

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
        {L"report.doc", false},
        {L"report.pdf", false},
        {L"notes.txt", false},
        {L"archive.zip", false},
        {L"README", false},
        {L"exe", false},
        // Windows drops trailing dots and spaces when it opens the file.
        {L"tool.exe.", true},
        {L"tool.exe . .", true},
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
