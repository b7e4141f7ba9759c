// End-to-end runs of the real OrvexRdCli.exe under a name of each test's own
// (so its settings key and log are its own), with the test answering its
// Save As dialog, the "Open Document?" prompt and its message boxes.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "document_flow.h"
#include "document_line_check.h"
#include "file_checks.h"
#include "hex_text.h"
#include "kalt_log.h"
#include "file_system.h"
#include "path_functions.h"
#include "process_job.h"
#include "test_support.h"
#include "wine_host.h"

namespace {

namespace drv = rdcli_driver;
using orvex_test::BinPath;
using orvex_test::Child;
using orvex_test::FileExists;
using orvex_test::QuoteArg;
using orvex_test::ReadFileBytes;
using orvex_test::TempDir;
using orvex_test::WaitUntil;
using orvex_test::WriteFileBytes;
using rdcli_test::ErrorText;
using rdcli_test::FilesIn;
using rdcli_test::Logged;
using rdcli_test::LogLines;
using rdcli_test::RestrictiveAttributes;
using rdcli_test::Trimmed;

// Generous: only a failing run waits this long.
const DWORD kWindowTimeoutMs = 20000;
// Finish() waits this long for the receiver and then as long again for the programs in its job, so
// a failing run can take 40 seconds before it is reported.
const DWORD kExitTimeoutMs = 20000;
// Stands for a value that is absent: Settings() does not write it and Stored() returns it. A DWORD
// of 0xFFFFFFFF that really was in the registry would look the same, so no test may store one.
const DWORD kMissing = 0xFFFFFFFF;

std::string Utf8(const std::wstring& wide) { return orvex_test::Narrow(wide, CP_UTF8); }

// Where the receiver is expected to propose saving. The last argument keeps the call from creating
// the folder; if the call fails, the buffer stays empty and the result is a single backslash,
// which then shows up in the compared log line.
std::wstring DocumentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, FALSE);
    return std::wstring(folder) + L"\\";
}

// One run of the receiver, in a job that also holds every program it starts
// (the shell's handler of a document); ended by force, with them, if a test
// leaves it running.
struct ReceiverRun {
    // Held through a pointer, so that the job object keeps its address when a run is moved, as
    // into the vector of the test with eight receivers. Members are destroyed in reverse order:
    // the child goes first, the job after it.
    std::unique_ptr<orvex_test::ProcessJob> job = std::make_unique<orvex_test::ProcessJob>();
    Child child;
    HWND WaitFor(const wchar_t* title, drv::Kind kind) {
        return drv::WaitForWindow(child.pid, title, kind, kWindowTimeoutMs, child.process.get());
    }
    // Waits for the end of the receiver and of all it started: what a
    // handler would record is then recorded. The receiver's exit code.
    DWORD Finish() {
        // A receiver that still runs after the wait gives STILL_ACTIVE, which no test expects, so
        // the caller's comparison fails. It is killed at once, since the job could not become
        // empty while it is waiting for an answer. The code returned is the one from before the
        // kill.
        DWORD code = child.Wait(kExitTimeoutMs);
        if (code == STILL_ACTIVE) child.Kill();
        EXPECT_TRUE(job->WaitUntilEmpty(kExitTimeoutMs)) << "a program it started still runs";
        return code;
    }
    // The programs the receiver started (and they in turn), once finished.
    DWORD ProgramsStarted() const {
        // The job counts the receiver itself, so one is taken off: a total of 2 means one program
        // was started. A total of 0 stays 0, where the subtraction would wrap round to the largest
        // DWORD.
        const DWORD total = job->TotalProcesses();
        return total > 0 ? total - 1 : 0;
    }
    // The destructor below keeps the compiler from declaring a move constructor, and the job
    // pointer cannot be copied, so moving is asked for by name. Declaring that constructor in turn
    // takes away the default one, which is why both are written out.
    ReceiverRun() = default;
    ReceiverRun(ReceiverRun&&) = default;
    ~ReceiverRun() { child.Kill(); }
};

// Tests within one process share the program name and, with it, the settings key. SetUp and
// TearDown therefore both delete the key, and each test writes the values it needs before it
// starts a receiver.
class Receiver : public testing::Test {
  protected:
    void SetUp() override {
        const std::wstring pid = std::to_wstring(GetCurrentProcessId());
        title_ = L"RdCliT" + pid;
        exe_ = dir_ / (title_ + L".exe");
        ASSERT_TRUE(CopyFileW(BinPath(L"OrvexRdCli.exe").c_str(), exe_.c_str(), FALSE));
        drv::UseUnmanagedWindows(title_ + L".exe");
        key_ = SettingsKeyPath(title_);
        downloads_ = dir_ / L"dl\\";
        docs_ = dir_ / L"docs\\";
        ASSERT_TRUE(CreateDirectoryW(downloads_.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(docs_.c_str(), nullptr));
        // The process id keeps the two extensions apart from real file types and from those of a
        // test process running beside this one. Nothing registers noHandlerExt_, so the shell
        // finds no program for it.
        ext_ = L"ordoc" + pid;
        noHandlerExt_ = L"ornone" + pid;
        // A run that was broken off leaves its key behind, and process ids come round again. The
        // tests of a first run need the key to be absent; that there is usually nothing to delete
        // is no error, so the result is not looked at.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_.c_str());
    }

    void TearDown() override {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_.c_str());
        drv::ForgetUnmanagedWindows(title_ + L".exe");
        // RegDeleteTreeW removes a key with everything below it. That is needed for the program
        // id, whose command lies three levels down, under shell\open\command, where RegDeleteKeyW
        // would refuse because of the subkeys.
        for (const std::wstring& key : registered_) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        }
    }

    // The settings key, made with the given values (kMissing leaves one out).
    void Settings(DWORD logType, DWORD documentAction) {
        // With both values left out the key is not even made, and the receiver meets the state of
        // a first run. With one left out, the test can see what the receiver itself writes for it.
        if (logType != kMissing) SetRaw(L"LogType", REG_DWORD, &logType, 4);
        if (documentAction != kMissing) SetRaw(L"DocumentAction", REG_DWORD, &documentAction, 4);
    }
    // Type and size are free, so a test can store what a well-behaved program would not: a
    // REG_DWORD of two bytes, or a string where a number belongs. The key is created if it is
    // missing and opened if it exists, so the order of several calls does not matter.
    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(key);
    }
    // Type and data of a stored value; type 0 when it is missing.
    std::pair<DWORD, std::string> Raw(const wchar_t* name) {
        // A value of more than 64 bytes makes the call fail and is then reported as missing. The
        // values looked at here are a DWORD, a shorter one and a string of one character.
        BYTE data[64] = {};
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key_.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                         data, &size) != ERROR_SUCCESS) {
            return {0, std::string()};
        }
        return {type, std::string(reinterpret_cast<char*>(data), size)};
    }
    DWORD Stored(const wchar_t* name) {
        auto raw = Raw(name);
        // A value of another type, or one that is not four bytes long, counts as missing here. A
        // test that wants to see such a value unchanged has to ask Raw() for it.
        if (raw.first != REG_DWORD || raw.second.size() != 4) return kMissing;
        DWORD value = 0;
        memcpy(&value, raw.second.data(), 4);
        return value;
    }
    // The settings key's security: everyone gets `rights` (SDDL) and deletion.
    void RestrictSettingsKey(const wchar_t* sddl) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd,
                                                                         nullptr));
        HKEY key = nullptr;
        // Full access is asked for while the key still grants it. Once the new security is set,
        // writing through a newly opened key is refused, so Settings() has to come before this
        // helper and not after it.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd));
        RegCloseKey(key);
        LocalFree(sd);
    }

    // The file type `ext` (ext_ when none is named) opens with open_recorder.exe.
    void RegisterRecorder(const std::wstring& ext) {
        const std::wstring progId =
            L"OrvexReceiverTest." + ext + L"." + std::to_wstring(GetCurrentProcessId());
        // Noted before anything is written, so that TearDown removes both keys even when one of
        // the SetDefault calls stops halfway.
        registered_.push_back(L"." + ext);
        registered_.push_back(progId);
        SetDefault(L"." + ext, progId);
        // The shell puts the document's path in place of %1. The quotes around it keep a name with
        // a space, such as "a b.{ext}", together as one argument for the recorder.
        SetDefault(progId + L"\\shell\\open\\command",
                   QuoteArg(BinPath(L"open_recorder.exe")) + L" \"%1\"");
    }
    void RegisterRecorder() { RegisterRecorder(ext_); }
    void SetDefault(const std::wstring& path, const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        // The size is in bytes and includes the closing zero: a value of two characters is stored
        // as (2 + 1) * 2 = 6 bytes.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }

    // "{ext}" in a file name stands for the registered type, "{none}" for a
    // type without handler.
    std::wstring Expand(std::wstring text) {
        for (auto [token, value] : {std::make_pair(std::wstring(L"{ext}"), ext_),
                                    std::make_pair(std::wstring(L"{none}"), noHandlerExt_)}) {
            // The search starts again from the beginning after each replacement and still ends,
            // because neither extension contains a token. In process 4711,
            // "n.{ext}.orvexdefault.tmp" becomes "n.ordoc4711.orvexdefault.tmp".
            for (size_t at = text.find(token); at != std::wstring::npos; at = text.find(token)) {
                text.replace(at, token.size(), value);
            }
        }
        return text;
    }
    // Returns the path with its tokens replaced, which is the one to put on the command line.
    // Tests that don't name a content look for "document" in the saved file afterwards.
    std::wstring Download(const std::wstring& fileName, const std::string& content = "document") {
        std::wstring path = downloads_ + Expand(fileName);
        EXPECT_TRUE(WriteFileBytes(path, content));
        return path;
    }

    // The arguments go onto the command line as they stand, so each test does its own quoting, or
    // leaves it out to see how a path with spaces is cut. The checks are EXPECT and not ASSERT
    // because a function that returns a value cannot use the fatal macros.
    ReceiverRun Start(const std::wstring& arguments, const std::wstring& directory = L"") {
        ReceiverRun run;
        EXPECT_TRUE(*run.job) << "no job object: " << GetLastError();
        run.child = orvex_test::StartInJob(*run.job, QuoteArg(exe_) + L" " + arguments, directory);
        EXPECT_TRUE(run.child.process) << "could not start " << Utf8(exe_);
        return run;
    }
    std::wstring LogFile() const { return dir_ / (title_ + L".log"); }
    std::string Log() const { return ReadFileBytes(LogFile()); }

    // Waits for Save As, checks the proposed name, answers with `target`
    // and, when the target exists, the overwrite question with Yes.
    void SaveAs(ReceiverRun& run, const std::wstring& proposed, const std::wstring& target) {
        // A fatal assertion ends this helper and not the test that called it. The test goes on to
        // Finish(), which kills a receiver still waiting at a dialog and returns a code the test
        // does not expect.
        HWND saveAs = run.WaitFor(drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
        ASSERT_NE(nullptr, saveAs) << "no Save As dialog";
        EXPECT_EQ(Utf8(proposed), Utf8(drv::SaveAsFileName(saveAs)))
            << Utf8(drv::DescribeProcessWindows(run.child.pid));
        // Asked before OK is pressed. Afterwards the receiver may already have put its file at
        // that path, and the helper would wait for an overwrite question that was never due.
        const bool exists = FileExists(target);
        drv::SetSaveAsFileName(saveAs, target);
        drv::PressButton(saveAs, IDOK);
        if (exists) {
            ASSERT_TRUE(
                drv::ConfirmOverwrite(run.child.pid, kWindowTimeoutMs, run.child.process.get()))
                << "no overwrite question; windows:\n"
                << Utf8(drv::DescribeProcessWindows(run.child.pid));
        }
    }
    // Waits for a message box, checks its text and presses OK.
    void ExpectBox(ReceiverRun& run, const wchar_t* title, const std::wstring& text) {
        HWND box = run.WaitFor(title, drv::Kind::MessageBox);
        ASSERT_NE(nullptr, box) << "no box " << Utf8(title);
        // Not fatal, so that OK is pressed even when the text is wrong. The receiver can then end
        // by itself, and the test reports the difference in the text without a timeout on top of
        // it.
        EXPECT_EQ(Utf8(text), Utf8(drv::MessageBoxText(box)));
        drv::PressButton(box, IDOK);
    }

    // Whether the recorder was started for `document`; asked once the run is
    // finished, so that a late start is seen too.
    static bool Opened(const std::wstring& document) { return FileExists(document + L".opened"); }

    TempDir dir_;
    std::wstring title_, exe_, key_, downloads_, docs_, ext_, noHandlerExt_;
    // The HKEY_CLASSES_ROOT keys that this test wrote.
    std::vector<std::wstring> registered_;
};

// ---------------------------------------------------------------------------
// Action words, stored preferences and the prompt.

enum class Prompt { None, WithChoices, WithoutChoices };
// None belongs to the rows without a prompt, where nothing is pressed. The other four end the
// prompt, and in the table below only the rows with Yes open the document.
enum class Answer { None, Yes, No, Escape, CloseBox };

// The last part of `download` is dropped and the part before it is the action word, whatever its
// case. "Report.{ext}.OrvexOpen.tmp" thus has the word OrvexOpen and proposes "Report.{ext}". In
// "report.orvexsave" the word is "report", which means nothing, and no name is left: Save As
// proposes an empty one and the prompt comes without choices.
struct FlowCase {
    const char* name;
    const wchar_t* download;  // file name in the download folder
    DWORD stored;             // "DocumentAction" before the run; kMissing for none
    const wchar_t* proposed;  // the name Save As offers
    const wchar_t* saveAs;    // the name typed into Save As
    Prompt prompt;
    int radio;  // clicked in the prompt before answering; 0 for none
    Answer answer;
    bool opened;
    DWORD storedAfter;
};

// GoogleTest finds this function through the type of its argument and prints the row's name with a
// failure. Without it the report would show the bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class ReceiverFlow : public Receiver, public testing::WithParamInterface<FlowCase> {};

TEST_P(ReceiverFlow, SavesThenOpensAsksOrLeavesTheDocument) {
    const FlowCase& c = GetParam();
    RegisterRecorder();
    // "LogType" is left out on purpose of the check near the end: the 1 found there must have been
    // written by the receiver itself.
    Settings(kMissing, c.stored);
    const std::wstring download = Download(c.download);
    const std::wstring target = docs_ + Expand(c.saveAs);

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, Expand(c.proposed), target);
    if (c.prompt != Prompt::None) {
        HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
        ASSERT_NE(nullptr, prompt) << "no prompt";
        EXPECT_EQ(Utf8(Expand(c.saveAs) + L" has been downloaded..."),
                  Utf8(drv::ControlText(prompt, 1005)));
        const bool choices = c.prompt == Prompt::WithChoices;
        for (int id : {1004, 1000, 1001, 1002}) {
            EXPECT_EQ(choices, IsWindowVisible(GetDlgItem(prompt, id)) != FALSE) << id;
        }
        // The ask button is checked even where the choices are hidden and another preference is
        // stored: the orvexoptopen row has 0 in the registry and still finds 1001 selected.
        EXPECT_TRUE(drv::IsChecked(prompt, 1001));
        if (c.radio != 0) drv::ClickRadio(prompt, c.radio);
        switch (c.answer) {
            case Answer::Yes:
                drv::PressButton(prompt, IDOK);
                break;
            case Answer::No:
                drv::PressButton(prompt, IDCANCEL);
                break;
            case Answer::Escape:
                drv::PressEscape(prompt);
                break;
            case Answer::CloseBox:
                drv::PressCloseBox(prompt);
                break;
            case Answer::None:
                break;
        }
    }
    // Has to come before the checks on files. It waits for the receiver and for every program in
    // the job, so a recorder that starts late has left its mark, or plainly has not, when Opened()
    // looks.
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ(nullptr, drv::FindProcessWindow(run.child.pid, drv::kPromptTitle, drv::Kind::Any));

    EXPECT_FALSE(FileExists(download)) << "the download was moved";
    EXPECT_EQ("document", ReadFileBytes(target));
    EXPECT_EQ(0u, RestrictiveAttributes(target));
    EXPECT_EQ(c.opened, Opened(target)) << "opened";
    // The recorder's file shows that the right document was opened; the job's count shows that
    // nothing else was started beside it, and that a row without opening started no program of
    // another kind.
    EXPECT_EQ(c.opened ? 1u : 0u, run.ProgramsStarted());
    EXPECT_EQ(c.storedAfter, Stored(L"DocumentAction"));
    EXPECT_EQ(1u, Stored(L"LogType"));
    EXPECT_FALSE(FileExists(LogFile())) << "errors only, and there were none:\n" << Log();
}

// The stored preference is 0 for never, 1 for ask and 2 for open, and it matters only with the
// word orvexdefault. A clicked button is stored on Yes alone: 1000 with Yes turns 1 into 0, while
// 1002 with No leaves the 1. An unknown number such as 7 saves without opening and is not
// corrected. The row names become part of the test names, so they must differ and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Words, ReceiverFlow,
    testing::Values(
        FlowCase{"orvexopen_opens_without_asking", L"Report.{ext}.OrvexOpen.tmp", 1,
                 L"Report.{ext}", L"Report.{ext}", Prompt::None, 0, Answer::None, true, 1},
        FlowCase{"orvexsave_saves_only", L"report.{ext}.orvexsave.x", 2, L"report.{ext}",
                 L"report.{ext}", Prompt::None, 0, Answer::None, false, 2},
        FlowCase{"orvexoptopen_asks_without_choices", L"a b.{ext}.ORVEXOPTOPEN.1", 0, L"a b.{ext}",
                 L"a b.{ext}", Prompt::WithoutChoices, 0, Answer::Yes, true, 0},
        FlowCase{"default_never_ask_and_yes_stores_0", L"n.{ext}.orvexdefault.tmp", 1, L"n.{ext}",
                 L"n.{ext}", Prompt::WithChoices, 1000, Answer::Yes, true, 0},
        FlowCase{"default_always_open_and_no_stores_nothing", L"n.{ext}.orvexdefault.tmp", 1,
                 L"n.{ext}", L"n.{ext}", Prompt::WithChoices, 1002, Answer::No, false, 1},
        FlowCase{"default_always_open_and_yes_stores_2", L"n.{ext}.orvexdefault.tmp", 1, L"n.{ext}",
                 L"saved as.{ext}", Prompt::WithChoices, 1002, Answer::Yes, true, 2},
        FlowCase{"default_stored_open_opens", L"n.{ext}.orvexdefault.tmp", 2, L"n.{ext}",
                 L"n.{ext}", Prompt::None, 0, Answer::None, true, 2},
        FlowCase{"default_stored_7_saves_only", L"n.{ext}.orvexdefault.tmp", 7, L"n.{ext}",
                 L"n.{ext}", Prompt::None, 0, Answer::None, false, 7},
        FlowCase{"first_run_stores_ask_and_escape_opens_nothing", L"n.{ext}.orvexdefault.tmp",
                 kMissing, L"n.{ext}", L"n.{ext}", Prompt::WithChoices, 1000, Answer::Escape, false,
                 1},
        FlowCase{"unknown_word_overrides_and_close_box", L"x.{ext}.weird.tmp", 1, L"x.{ext}",
                 L"x.{ext}", Prompt::WithoutChoices, 0, Answer::CloseBox, false, 1},
        FlowCase{"no_word_proposes_no_name", L"report.orvexsave", 1, L"", L"typed.{ext}",
                 Prompt::WithoutChoices, 0, Answer::Yes, true, 1}),
    [](const testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Start-up exits.

class ReceiverNoDocument : public Receiver, public testing::WithParamInterface<const wchar_t*> {};

// The command lines hold nothing, blanks and a tab, an empty pair of double quotes, or several
// empty pairs of both kinds. Each has to count as no document at all, and not as a document with
// an empty name.
TEST_P(ReceiverNoDocument, LogsAnErrorAndExitsWithMinusOne) {
    ReceiverRun run = Start(GetParam());
    // The process returns -1, which the system hands back as the DWORD 0xFFFFFFFF. A receiver
    // stuck in a message box would be killed after the timeout and give another code.
    EXPECT_EQ(static_cast<DWORD>(-1), run.Finish()) << "no message box may wait for an answer";
    EXPECT_EQ(std::vector<std::string>{"T Error - No document specified in the arguments!"},
              LogLines(Log()));
    // A first run leaves both values with their defaults.
    EXPECT_EQ(1u, Stored(L"LogType"));
    EXPECT_EQ(1u, Stored(L"DocumentAction"));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ReceiverNoDocument,
                         testing::Values(L"", L"   \t  ", L"\"\"", L"'' \"\"\t''"));

TEST_F(Receiver, LogTypeZeroWritesNothingNotEvenErrors) {
    // The levels are 0 for nothing, 1 for errors only and 2 for each step as well. The same empty
    // command line writes an error entry at level 1, so the missing log file here is the work of
    // the 0.
    Settings(0, 1);
    ReceiverRun run = Start(L"");
    EXPECT_EQ(static_cast<DWORD>(-1), run.Finish());
    EXPECT_FALSE(FileExists(LogFile()));
}

TEST_F(Receiver, AWronglyTypedLogTypeLeavesTheDefaultAndIsNotRewritten) {
    const wchar_t text[] = L"0";
    // sizeof counts the closing zero, so the string takes four bytes, just as many as a DWORD. The
    // size therefore gives nothing away, and the receiver has to look at the type to reject the
    // value. Read as the number 0 it would have switched the log off.
    SetRaw(L"LogType", REG_SZ, text, sizeof text);
    ReceiverRun run = Start(L"");
    EXPECT_EQ(static_cast<DWORD>(-1), run.Finish());
    EXPECT_EQ(std::vector<std::string>{"T Error - No document specified in the arguments!"},
              LogLines(Log()));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), Raw(L"LogType").first);
}

TEST_F(Receiver, AMissingFileIsReportedAndNothingIsLogged) {
    const struct {
        std::wstring arguments;
        std::wstring shown;
    } cases[] = {
        {QuoteArg(downloads_ + L"gone away.doc.orvexopen.tmp") + L" extra",
         downloads_ + L"gone away.doc.orvexopen.tmp"},
        // Unquoted, a path with spaces is cut at the first space.
        {downloads_ + L"gone away.doc", downloads_ + L"gone"},
        {downloads_ + std::wstring(300, L'x') + L".doc.orvexopen.tmp",
         downloads_ + std::wstring(300, L'x') + L".doc.orvexopen.tmp"},
    };
    // The box must show the path the receiver took from the command line: without the quotes and
    // the further argument in the first case, and whole in the last, where the file name alone has
    // more than 300 characters and does not fit in a buffer of MAX_PATH.
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        ReceiverRun run = Start(c.arguments);
        ExpectBox(run, L"FILE MISSING", L"Downloaded file not found:\n   " + c.shown);
        EXPECT_EQ(static_cast<DWORD>(-1), run.Finish());
        EXPECT_FALSE(FileExists(LogFile()));
    }
}

// ---------------------------------------------------------------------------
// Saving.

TEST_F(Receiver, CancellingSaveAsDiscardsTheDownload) {
    // Level 2 logs each step, so a move or a deletion of an existing file would leave lines of its
    // own. The word in the name and the stored 2 both ask for opening; Cancel has to win over
    // them.
    Settings(2, 2);
    const std::wstring download = Download(L"c.doc.orvexopen.tmp");
    ReceiverRun run = Start(QuoteArg(download));
    HWND saveAs = run.WaitFor(drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
    ASSERT_NE(nullptr, saveAs);
    drv::PressButton(saveAs, IDCANCEL);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_FALSE(FileExists(download));
    const std::vector<std::string> lines = LogLines(Log());
    // Two entries of two lines each: the start with the download's path, then the proposed path. A
    // fifth line would mean that the receiver went on after the Cancel.
    ASSERT_EQ(4u, lines.size()) << Log();  // the start and the default path only
    EXPECT_EQ("T Default path to save file is:", lines[2]);
    EXPECT_EQ("     " + Utf8(DocumentsFolder()) + "c.doc", lines[3]);
}

class ReceiverReplace : public Receiver, public testing::WithParamInterface<bool> {};

TEST_P(ReceiverReplace, ReplacesAnExistingTargetAndLogsEachStep) {
    const bool readOnly = GetParam();
    Settings(2, 1);
    const std::wstring download = Download(L"rep.doc.orvexsave.tmp", "new content");
    // The flag travels with the file when it is moved. It is set so that the check of the saved
    // file's attributes, further down, has something that the receiver must have cleared.
    ASSERT_TRUE(SetFileAttributesW(download.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN), RestrictiveAttributes(download));
    const std::wstring target = docs_ + L"rep.doc";
    ASSERT_TRUE(WriteFileBytes(target, "old content"));
    if (readOnly) {
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
        // Shows that the flag really stands in the way on this system. If the file could be
        // deleted despite it, the read-only case would prove no more than the writable one.
        ASSERT_FALSE(DeleteFileW(target.c_str())) << "a read-only file resists deletion";
    }

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"rep.doc", target);
    EXPECT_EQ(0u, run.Finish());

    EXPECT_EQ("new content", ReadFileBytes(target));
    EXPECT_EQ(0u, RestrictiveAttributes(target));
    EXPECT_FALSE(FileExists(download));
    EXPECT_EQ(std::vector<std::wstring>{L"rep.doc"}, FilesIn(docs_)) << "the old file is gone";
    const std::string t = Utf8(target);
    // The order is part of what is tested. The attributes are reset twice: first on the old file,
    // whose read-only flag would keep it from being removed, and last on the new one, which
    // brought the hidden flag along from the download folder.
    const std::vector<std::string> expected = {
        "T OrvexRdCli.exe started with the following document path:",
        "  " + Utf8(download),
        "T Default path to save file is:",
        "     " + Utf8(DocumentsFolder()) + "rep.doc",
        "T Resetting Attribs on:",
        "     " + t,
        "T Deleting existing file:",
        "     " + t,
        "T Moving:",
        "     " + Utf8(download),
        "     to:",
        "     " + t,
        "  File Move succeeded",
        "T Resetting Attribs on:",
        "     " + t,
    };
    EXPECT_EQ(expected, LogLines(Log())) << Log();
}

INSTANTIATE_TEST_SUITE_P(Targets, ReceiverReplace, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "read_only" : "writable");
                         });

// Eight receivers that finish at once write to one log: every entry is
// there, all its lines together under its own heading.
TEST_F(Receiver, EightReceiversAtOnceKeepEachLogEntryWhole) {
    // Eight programs with one name share one settings key and one log. Each gets its own download
    // and its own existing target, so that only the log is fought over.
    const int kReceivers = 8;
    Settings(2, 0);
    std::vector<ReceiverRun> runs;
    std::vector<HWND> dialogs;
    std::vector<std::wstring> downloads, targets;
    for (int i = 0; i < kReceivers; ++i) {
        const std::wstring name = L"d" + std::to_wstring(i) + L".doc";
        downloads.push_back(Download(name + L".orvexsave.tmp", "new"));
        targets.push_back(docs_ + name);
        ASSERT_TRUE(WriteFileBytes(targets.back(), "old"));
        runs.push_back(Start(QuoteArg(downloads.back())));
    }
    // Each stage has a loop of its own. All eight dialogs are open before the first is answered,
    // and every receiver has been given its target before the first question is confirmed. Their
    // deletions, moves and log entries then fall close together.
    for (ReceiverRun& run : runs) {
        dialogs.push_back(run.WaitFor(drv::kSaveAsTitle, drv::Kind::SaveAsDialog));
        ASSERT_NE(nullptr, dialogs.back());
    }
    for (int i = 0; i < kReceivers; ++i) {
        drv::SetSaveAsFileName(dialogs[i], targets[i]);
        drv::PressButton(dialogs[i], IDOK);
    }
    for (ReceiverRun& run : runs) {
        ASSERT_TRUE(
            drv::ConfirmOverwrite(run.child.pid, kWindowTimeoutMs, run.child.process.get()));
    }
    for (int i = 0; i < kReceivers; ++i) {
        EXPECT_EQ(0u, runs[i].Finish());
        EXPECT_EQ("new", ReadFileBytes(targets[i]));
    }

    // The entries, each its heading and the lines under it, and what each
    // receiver's entries must be.
    std::vector<std::vector<std::string>> entries;
    for (const std::string& line : LogLines(Log())) {
        // A line that starts with "T " opens an entry, and the indented ones after it belong to
        // it. Should the very first line be an indented one, it still gets an entry, which then
        // matches nothing and is reported.
        if (line.compare(0, 2, "T ") == 0 || entries.empty()) entries.emplace_back();
        entries.back().push_back(line);
    }
    // Six entries for each receiver, 48 in all. "Resetting Attribs" stands in the list twice for
    // each target, because the receiver writes it once for the old file and once for the new one.
    std::vector<std::vector<std::string>> expected;
    for (int i = 0; i < kReceivers; ++i) {
        const std::string source = Utf8(downloads[i]);
        const std::string target = Utf8(targets[i]);
        const std::string proposed = Utf8(DocumentsFolder()) + "d" + std::to_string(i) + ".doc";
        expected.push_back(
            {"T OrvexRdCli.exe started with the following document path:", "  " + source});
        expected.push_back({"T Default path to save file is:", "     " + proposed});
        expected.push_back({"T Resetting Attribs on:", "     " + target});
        expected.push_back({"T Deleting existing file:", "     " + target});
        expected.push_back(
            {"T Moving:", "     " + source, "     to:", "     " + target, "  File Move succeeded"});
        expected.push_back({"T Resetting Attribs on:", "     " + target});
    }
    EXPECT_EQ(expected.size(), entries.size()) << Log();
    for (const std::vector<std::string>& entry : entries) {
        // The receivers may write in any order, so an entry is looked up by its content. A match
        // is taken off the list; the same entry written once too often finds nothing and fails,
        // and whatever remains at the end was lost.
        const auto found = std::find(expected.begin(), expected.end(), entry);
        if (found == expected.end()) {
            std::string text;
            for (const std::string& line : entry) text += line + "\n";
            ADD_FAILURE() << "an entry that no receiver wrote whole:\n" << text;
        } else {
            expected.erase(found);
        }
    }
    EXPECT_TRUE(expected.empty()) << expected.size() << " entries missing";
}

TEST_F(Receiver, AShellFailureIsShownAndLogged) {
    Settings(1, 1);
    // No program is registered for this extension, so the word that asks for opening ends in a
    // shell error. By then the document has been saved, and it must stay so.
    const std::wstring download = Download(L"x.{none}.orvexopen.tmp");
    const std::wstring target = docs_ + Expand(L"x.{none}");
    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, Expand(L"x.{none}"), target);
    const std::wstring message =
        L"   Error while attempting to execute the following command:\n   " + target +
        L"\n   Unknown Error\n\n"
        L"   Please check that you have the appropriate software and file associations\n"
        L"   installed on your local computer.";
    ExpectBox(run, L"Error", message);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_TRUE(FileExists(target));
    // The log repeats the text of the box with each line two places further in: "   Unknown Error"
    // becomes "     Unknown Error". The empty line of the message remains as a line of two blanks.
    const std::vector<std::string> expected = {
        "T    Error while attempting to execute the following command:",
        "     " + Utf8(target),
        "     Unknown Error",
        "  ",
        "     Please check that you have the appropriate software and file associations",
        "     installed on your local computer.",
    };
    EXPECT_EQ(expected, LogLines(Log())) << Log();
}

// ---------------------------------------------------------------------------
// Faults that must not cost the user the document.

TEST_F(Receiver, ChoosingTheDownloadItselfKeepsIt) {
    Settings(2, 1);
    const std::wstring download = Download(L"self.doc.orvexsave.tmp", "precious");
    ReceiverRun run = Start(QuoteArg(download));
    // The proposed name is replaced by the full path of the download. That file exists, so Save As
    // asks about overwriting it, and the helper answers Yes. If the receiver then removed the
    // "existing file" as usual, it would remove the only copy.
    SaveAs(run, L"self.doc", download);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ("precious", ReadFileBytes(download));
    const std::vector<std::string> lines = LogLines(Log());
    // The start and the proposed path take two lines each, and the entry that the file stays in
    // place takes the last two. There is no line about resetting, deleting or moving.
    ASSERT_EQ(6u, lines.size()) << Log();
    EXPECT_EQ("T The chosen file is the downloaded file; it stays in place:", lines[4]);
    EXPECT_EQ("     " + Utf8(download), lines[5]);
}

// The action word and the name come from the long form of the path.
TEST_F(Receiver, AShortNameOnTheCommandLineProposesTheLongName) {
    Settings(1, 1);
    const std::wstring download = Download(L"Quarterly report.doc.orvexsave.tmp");
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_NE(0u, GetShortPathNameW(download.c_str(), shortPath, MAX_PATH));
    // On a volume without short names the call returns the long path, and the run would show
    // nothing. Where there is one, it looks like QUARTE~1.TMP: the action word and most of the
    // name are missing from it.
    if (download == shortPath) GTEST_SKIP() << "no 8.3 names on this volume";
    const std::wstring target = docs_ + L"Quarterly report.doc";
    ReceiverRun run = Start(QuoteArg(shortPath));
    SaveAs(run, L"Quarterly report.doc", target);
    EXPECT_EQ(0u, run.Finish()) << "saved only: no prompt";
    EXPECT_EQ("document", ReadFileBytes(target));
    EXPECT_FALSE(FileExists(download));
}

// Save As may move the current folder to where the user saved: the download
// must still be found by a path that was given relative to the old one.
TEST_F(Receiver, ARelativeDocumentPathStillNamesTheDownloadAfterSaveAs) {
    Settings(2, 0);
    const std::wstring download = Download(L"rel.doc.orvexsave.tmp", "relative");
    const std::wstring target = docs_ + L"rel.doc";
    // The bare name is valid only in the folder the receiver is started in, and the target lies in
    // another. A receiver that resolved the name again after Save As could look for the download
    // in the wrong place.
    ReceiverRun run = Start(L"rel.doc.orvexsave.tmp", downloads_);
    SaveAs(run, L"rel.doc", target);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ("relative", ReadFileBytes(target));
    EXPECT_FALSE(FileExists(download));
}

// An existing target that is held open without delete sharing cannot be
// moved out of the way; it stays as it was, its read-only flag included.
class ReceiverLockedTarget : public Receiver, public testing::WithParamInterface<bool> {};

TEST_P(ReceiverLockedTarget, KeepsTheTargetAndTheDownload) {
    const bool readOnly = GetParam();
    Settings(1, 1);
    const std::wstring download = Download(L"locked.doc.orvexsave.tmp", "new");
    const std::wstring target = docs_ + L"locked.doc";
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    if (readOnly) {
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // The share mode leaves out FILE_SHARE_DELETE. While this handle is open, Windows refuses to
    // let anyone delete or rename the file, though others may read and write it.
    orvex_test::Handle lock(CreateFileW(target.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    ASSERT_TRUE(lock);
    ASSERT_FALSE(DeleteFileW(target.c_str()));
    // What the receiver meets: a rename of the target, its flag cleared.
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL));
    // Tried here first to learn which error the system gives, since the text of that very error
    // must appear in the receiver's box. The code is fetched at once, before another call can
    // replace it, and the read-only flag is put back afterwards.
    ASSERT_FALSE(MoveFileExW(target.c_str(), (target + L".probe").c_str(), 0));
    const DWORD error = GetLastError();
    if (readOnly) {
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"locked.doc", target);
    ExpectBox(run, L"DELETE ERROR",
              L"Existing file could not be deleted:\n   " + target + L"\n   " + ErrorText(error));
    EXPECT_EQ(0u, run.Finish());
    lock.reset();
    EXPECT_EQ("new", ReadFileBytes(download)) << "the download is kept";
    EXPECT_EQ("old", ReadFileBytes(target));
    EXPECT_EQ(readOnly ? static_cast<DWORD>(FILE_ATTRIBUTE_READONLY) : 0u,
              RestrictiveAttributes(target));
    // The whole listing is compared, so a second name or a temporary file that the attempt left
    // beside the target would be noticed.
    EXPECT_EQ(std::vector<std::wstring>{L"locked.doc"}, FilesIn(docs_));
    const std::vector<std::string> expected = {
        "T Error - The document could not be saved; the downloaded file is kept at:",
        "     " + Utf8(download),
    };
    EXPECT_EQ(expected, LogLines(Log()));
    // The read-only flag, which the receiver had to preserve, would now keep the file from being
    // deleted.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Targets, ReceiverLockedTarget, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "read_only" : "writable");
                         });

// A scanner or a preview handler holds the new file open without delete
// sharing: the move fails after the existing file made room, and that file
// must come back, as it was. The names are Japanese, so that the log entry
// that says where the download is kept must carry them whole.
class ReceiverHeldDownload : public Receiver, public testing::WithParamInterface<bool> {};

TEST_P(ReceiverHeldDownload, PutsTheExistingFileBack) {
    const bool readOnly = GetParam();
    Settings(1, 1);
    const std::wstring name = L"\u8a08\u753b plan.doc";
    const std::wstring download = Download(name + L".orvexsave.tmp", "new");
    const std::wstring target = docs_ + name;
    ASSERT_TRUE(WriteFileBytes(target, "old"));
    if (readOnly) {
        ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Here the download is held and the target is free, the reverse of the locked target. The
    // existing file can be moved aside, and only the step after that fails, so the receiver has to
    // undo what it has already done.
    orvex_test::Handle lock(CreateFileW(download.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    ASSERT_TRUE(lock);
    // Provokes the same refusal that the receiver will meet. It confirms that the handle blocks a
    // move and supplies the error whose text the box must show.
    ASSERT_FALSE(MoveFileW(download.c_str(), (docs_ + L"probe").c_str()));
    const DWORD error = GetLastError();

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, name, target);
    ExpectBox(run, L"MOVE ERROR",
              L"File could not be moved:\n   " + download + L"\n   " + ErrorText(error));
    EXPECT_EQ(0u, run.Finish());
    lock.reset();
    EXPECT_EQ("old", ReadFileBytes(target)) << "the existing file is back";
    EXPECT_EQ(readOnly ? static_cast<DWORD>(FILE_ATTRIBUTE_READONLY) : 0u,
              RestrictiveAttributes(target));
    EXPECT_EQ(std::vector<std::wstring>{name}, FilesIn(docs_)) << "nothing else is left there";
    EXPECT_EQ("new", ReadFileBytes(download)) << "the download is kept";
    const std::vector<std::string> expected = {
        "T Error - The document could not be saved; the downloaded file is kept at:",
        "     " + Logged(download),
    };
    EXPECT_EQ(expected, LogLines(Log()));
    // The expected lines were made with the helper Logged(). This check spells the characters out,
    // so that a mistake in the helper could not agree unnoticed with the same mistake in the log.
    EXPECT_NE(std::string::npos, Log().find("<U+8A08><U+753B> plan.doc.orvexsave.tmp"));
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(Targets, ReceiverHeldDownload, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "read_only_target"
                                                           : "writable_target");
                         });

// A drive too small for the download: the copy across volumes breaks off
// when the drive is full.
class ReceiverSmallDrive : public Receiver, public testing::WithParamInterface<bool> {};

TEST_P(ReceiverSmallDrive, AFullDriveLeavesNoPartialFileAndKeepsTheExistingOne) {
    const bool existing = GetParam();
    rdcli_test::SmallDrive drive(dir_ / L"small", 1024);
    if (!drive.Made()) {
        GTEST_SKIP() << "no small drive here: under Wine it is a tmpfs, which only root mounts";
    }
    Settings(1, 1);
    // The content is three times as many bytes as a drive of 1024 KiB could hold, so the copy
    // breaks off after part of it has been written.
    const std::string content(3 * 1024 * 1024, 'd');
    const std::wstring download = Download(L"big.doc.orvexsave.tmp", content);
    const std::wstring target = drive.Root() + L"big.doc";
    if (existing) {
        ASSERT_TRUE(WriteFileBytes(target, "old"));
    }

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"big.doc", target);
    ExpectBox(run, L"MOVE ERROR",
              L"File could not be moved:\n   " + download + L"\n   " + ErrorText(ERROR_DISK_FULL));
    EXPECT_EQ(0u, run.Finish());
    // Comparing the listing finds a partial copy under any name, not just at the target. With no
    // file there before, the drive must be empty again; otherwise it holds the old file alone.
    EXPECT_EQ(existing ? std::vector<std::wstring>{L"big.doc"} : std::vector<std::wstring>{},
              FilesIn(drive.Root()))
        << "no part of the download is left on the drive";
    if (existing) {
        EXPECT_EQ("old", ReadFileBytes(target));
    }
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings, three megabytes
    // each, when they differ.
    EXPECT_TRUE(ReadFileBytes(download) == content) << "the download is kept whole";
}

INSTANTIATE_TEST_SUITE_P(Targets, ReceiverSmallDrive, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "over_an_existing_file" : "new_file");
                         });

// An existing file whose name fills its part of the path (255 characters
// and fewer, on a drive of its own so that the path is short) is replaced
// like any other: the names beside it are shortened to fit.
struct LongNameCase {
    size_t length;
    bool acrossDrives;
};

void PrintTo(const LongNameCase& c, std::ostream* os) {
    *os << c.length << (c.acrossDrives ? " across drives" : "");
}

class ReceiverLongName : public Receiver, public testing::WithParamInterface<LongNameCase> {};

TEST_P(ReceiverLongName, ReplacesAFileWhoseNameFillsItsPart) {
    const LongNameCase& c = GetParam();
    // Just one of the two is made, depending on the case. Both are declared out here so that the
    // drive lasts until the checks at the end of the test and does not go away with the block that
    // made it.
    std::unique_ptr<rdcli_test::FolderDrive> folder;
    std::unique_ptr<rdcli_test::SmallDrive> small;
    std::wstring root;
    if (c.acrossDrives) {
        small.reset(new rdcli_test::SmallDrive(dir_ / L"small", 1024));
        if (!small->Made()) GTEST_SKIP() << "no drive of its own: a tmpfs, which only root mounts";
        root = small->Root();
    } else {
        folder.reset(new rdcli_test::FolderDrive(docs_));
        if (!folder->Made()) GTEST_SKIP() << "no drive letter for a folder here: Wine's";
        root = folder->Root();
    }
    Settings(2, 1);
    const std::wstring download = Download(L"long.doc.orvexsave.tmp", "new content");
    // The extension is part of the length: for 255 the name is 251 times "n" and the four
    // characters of ".doc". At that length nothing can be appended, so a helper name beside the
    // file has to be made shorter.
    const std::wstring name = std::wstring(c.length - 4, L'n') + L".doc";
    const std::wstring target = root + name;
    ASSERT_TRUE(WriteFileBytes(target, "old content"));

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"long.doc", target);
    EXPECT_EQ(0u, run.Finish()) << "no error box; windows:\n"
                                << Utf8(drv::DescribeProcessWindows(run.child.pid));
    EXPECT_EQ("new content", ReadFileBytes(target));
    EXPECT_EQ(std::vector<std::wstring>{name}, FilesIn(root));
    EXPECT_FALSE(FileExists(download));
    const std::vector<std::string> lines = LogLines(Log());
    ASSERT_EQ(15u, lines.size()) << Log();
    EXPECT_EQ("  File Move succeeded", lines[12]);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReceiverLongName,
                         testing::Values(LongNameCase{251, false}, LongNameCase{252, false},
                                         LongNameCase{253, false}, LongNameCase{254, false},
                                         LongNameCase{255, false}, LongNameCase{255, true}),
                         [](const testing::TestParamInfo<LongNameCase>& info) {
                             return std::to_string(info.param.length) +
                                    (info.param.acrossDrives ? "_across_drives" : "");
                         });

// A receiver killed at any moment of a replacement on another drive (the
// download copied, not renamed) leaves at the user's name the whole old file
// or the whole new one, and the download whole wherever the new file is not.
TEST_F(Receiver, AKillAtAnyMomentOfACrossDriveReplacementLosesNothing) {
    rdcli_test::SmallDrive drive(dir_ / L"small", 64 * 1024);
    if (!drive.Made()) {
        GTEST_SKIP()
            << "no drive of its own here: under Wine it is a tmpfs, which only root mounts";
    }
    Settings(1, 0);
    std::string content(24 * 1024 * 1024, '\0');
    // The letters a to w repeat every 23 bytes. A piece of the copy that was written at a wrong
    // place thus differs from the original, unless it was shifted by a multiple of 23, which a run
    // of equal bytes would not show.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
    const std::string old = "the user's own file";
    const std::wstring target = drive.Root() + L"big.doc";

    // Killed after each of these waits once the overwrite is confirmed (the
    // replacement itself takes some tens of milliseconds here; the last
    // waits outlast it), or, for kWhileCopying, as soon as part of the copy
    // is on the drive.
    const DWORD kWhileCopying = 0xFFFFFFFF;
    // kWhileCopying is the value that Sleep takes for an endless wait, so the loop has to sort it
    // out before it comes to Sleep. It is listed twice to catch the copy at two different moments.
    const DWORD delays[] = {kWhileCopying, kWhileCopying, 0, 8, 16, 20, 24, 28, 32, 40, 60, 100};
    for (const DWORD delay : delays) {
        SCOPED_TRACE(delay == kWhileCopying ? std::string("while copying")
                                            : std::to_string(delay) + " ms");
        // Each round makes both files anew, because the one before may have moved the download
        // away or replaced the target.
        const std::wstring download = Download(L"big.doc.orvexsave.tmp", content);
        ASSERT_TRUE(WriteFileBytes(target, old));
        ReceiverRun run = Start(QuoteArg(download));
        SaveAs(run, L"big.doc", target);
        // The receiver's names beside the target contain its process id in hexadecimal, so they
        // are known once it has started. The plain form is the old file's second name; with ".tmp"
        // added it is the copy being written.
        const std::wstring side = L"big.doc.~" + win32::HexDigits(run.child.pid);
        if (delay == kWhileCopying) {
            const std::wstring copy = drive.Root() + side + L".tmp";
            for (const DWORD start = GetTickCount(); GetTickCount() - start < 5000;) {
                WIN32_FILE_ATTRIBUTE_DATA data = {};
                // The file counts as half copied when it has some bytes but not all of them. The
                // low half of the size is enough, since 24 MiB fits easily in 32 bits.
                if (GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &data) &&
                    data.nFileSizeLow > 0 && data.nFileSizeLow < content.size()) {
                    break;
                }
                // A receiver that finished before the loop saw a partial copy ends the search
                // early; the 5 seconds above bound it otherwise. In both cases the checks below
                // hold for whatever state was reached.
                if (WaitForSingleObject(run.child.process.get(), 0) == WAIT_OBJECT_0) break;
            }
        } else {
            Sleep(delay);
        }
        run.child.Kill();
        // Termination does not complete within the call that asks for it. Waiting makes sure that
        // the receiver no longer writes to or holds the files when they are read.
        run.child.Wait(kExitTimeoutMs);

        const std::string atName = ReadFileBytes(target);
        EXPECT_TRUE(atName == old || atName == content)
            << "at the user's name: " << atName.size() << " bytes";
        // As long as the new content is not at the user's name, the download is its only complete
        // copy. Once it is there, the download may be gone or still present; both are allowed.
        if (atName != content) {
            EXPECT_TRUE(ReadFileBytes(download) == content) << "the download is whole";
        }
        for (const std::wstring& name : FilesIn(drive.Root())) {
            const std::string bytes = ReadFileBytes(drive.Root() + name);
            if (name == L"big.doc") continue;
            if (name == side) {
                EXPECT_EQ(old, bytes) << "the old file's second name";
            } else if (name == side + L".tmp") {
                // Tests that the file is a beginning of the content. One that is still empty
                // passes, and so does a finished copy that had not been renamed yet; a gap or a
                // foreign byte does not.
                EXPECT_TRUE(content.compare(0, bytes.size(), bytes) == 0) << "part of the copy";
            } else {
                ADD_FAILURE() << "unexpected " << Utf8(name);
            }
            // Leftovers are cleared away so that the next round starts with nothing but its own
            // files on the drive. The attributes go first, since a read-only flag would resist the
            // deletion.
            SetFileAttributesW((drive.Root() + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW((drive.Root() + name).c_str());
        }
        DeleteFileW(download.c_str());
    }
}

// Nothing exists at the target here, so there is no old file to put back. What remains to be shown
// is that the failed move does not end with the download being discarded.
TEST_F(Receiver, AFailedMoveKeepsTheDownload) {
    Settings(1, 1);
    const std::wstring download = Download(L"busy.doc.orvexsave.tmp", "new");
    const std::wstring target = docs_ + L"busy.doc";
    orvex_test::Handle lock(CreateFileW(download.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    ASSERT_TRUE(lock);
    // The rename is refused because the open handle shares reading and writing but not deletion.
    // The receiver should meet the same error, and its text is compared with the box below.
    ASSERT_FALSE(MoveFileW(download.c_str(), (target + L".probe").c_str()));
    const DWORD error = GetLastError();

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"busy.doc", target);
    HWND box = run.WaitFor(L"MOVE ERROR", drv::Kind::MessageBox);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(Utf8(L"File could not be moved:\n   " + download + L"\n   " + ErrorText(error)),
              Utf8(drv::MessageBoxText(box)));
    // Free the download before the answer: nothing but the receiver's own
    // choice decides whether it stays.
    lock.reset();
    drv::PressButton(box, IDOK);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ("new", ReadFileBytes(download)) << "the download is kept";
    EXPECT_FALSE(FileExists(target));
}

// A download removed while Save As is open cannot be moved; the existing
// file stays, and the entry must not send the user looking for the download
// where it was.
TEST_F(Receiver, AVanishedDownloadIsNotReportedAsKept) {
    Settings(1, 1);
    const std::wstring download = Download(L"gone.doc.orvexsave.tmp", "new");
    const std::wstring target = docs_ + L"gone.doc";
    ASSERT_TRUE(WriteFileBytes(target, "old"));

    ReceiverRun run = Start(QuoteArg(download));
    // The dialog shows that the receiver has already accepted the download. Deleted any earlier,
    // the file would be reported as missing at the start, and the move would never be tried.
    ASSERT_NE(nullptr, run.WaitFor(drv::kSaveAsTitle, drv::Kind::SaveAsDialog));
    ASSERT_TRUE(DeleteFileW(download.c_str()));
    // The source is gone, so this fails as the receiver's own move will, and gives the code for
    // the text of the box. SaveAs() then finds the dialog that is still open from before.
    ASSERT_FALSE(MoveFileW(download.c_str(), (target + L".probe").c_str()));
    const DWORD error = GetLastError();
    SaveAs(run, L"gone.doc", target);
    ExpectBox(run, L"MOVE ERROR",
              L"File could not be moved:\n   " + download + L"\n   " + ErrorText(error));
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ("old", ReadFileBytes(target)) << "nothing took the place of the existing file";
    const std::vector<std::string> expected = {
        "T Error - The document could not be saved; the downloaded file is no longer at:",
        "     " + Utf8(download),
    };
    EXPECT_EQ(expected, LogLines(Log()));
}

// The download picked in Save As under another path to the same file: the
// "existing target" is the download itself and must not be deleted.
enum class OtherPath { FolderLink, ZDrive };

void PrintTo(OtherPath path, std::ostream* os) {
    *os << (path == OtherPath::FolderLink ? "folder link" : "Z: drive");
}

class ReceiverOtherPath : public Receiver, public testing::WithParamInterface<OtherPath> {};

TEST_P(ReceiverOtherPath, ChoosingTheDownloadUnderAnotherPathKeepsIt) {
    Settings(2, 1);
    const std::wstring download = Download(L"same.doc.orvexsave.tmp", "precious");
    // Declared outside the branch so that the link lasts until the end of the test; the receiver
    // and the checks still reach the file through it.
    std::unique_ptr<rdcli_test::FolderLink> link;
    std::wstring chosen;
    if (GetParam() == OtherPath::FolderLink) {
        link.reset(new rdcli_test::FolderLink(dir_ / L"link", downloads_));
        // Under Wine both kinds of path can be expected to work, so a missing one is a failure
        // there. On Windows the right to make a link may be lacking, or Z: may mean nothing, and
        // the test is skipped.
        ASSERT_TRUE(link->Made() || !orvex_test::UnderWine()) << "Wine shows Unix links";
        if (!link->Made()) GTEST_SKIP() << "no right to make a folder link here";
        chosen = dir_ / L"link\\same.doc.orvexsave.tmp";
    } else {
        chosen = rdcli_test::ZDriveView(download);
        ASSERT_TRUE(!chosen.empty() || !orvex_test::UnderWine()) << "Wine has a Z: drive";
        if (chosen.empty()) GTEST_SKIP() << "the Z: drive is Wine's";
    }
    // Confirms that the other path leads to the same file. Otherwise the receiver would simply
    // save a copy somewhere else, and the checks that the download stays would mean little.
    ASSERT_EQ("precious", ReadFileBytes(chosen)) << Utf8(chosen) << " shows the download";

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"same.doc", chosen);
    EXPECT_EQ(0u, run.Finish()) << "no error box; windows:\n"
                                << Utf8(drv::DescribeProcessWindows(run.child.pid));
    EXPECT_EQ("precious", ReadFileBytes(download)) << "the download stays whole";
    const std::vector<std::string> lines = LogLines(Log());
    ASSERT_EQ(6u, lines.size()) << Log();
    EXPECT_EQ("T The chosen file is the downloaded file; it stays in place:", lines[4]);
    // The entry names the path as the user chose it and not as the command line gave it, although
    // both lead to one file.
    EXPECT_EQ("     " + Utf8(chosen), lines[5]);
}

INSTANTIATE_TEST_SUITE_P(Views, ReceiverOtherPath,
                         testing::Values(OtherPath::FolderLink, OtherPath::ZDrive),
                         [](const testing::TestParamInfo<OtherPath>& info) {
                             return std::string(info.param == OtherPath::FolderLink
                                                    ? "through_a_folder_link"
                                                    : "through_the_z_drive");
                         });

TEST_F(Receiver, ALockedLogCostsTimeButNotTheDocument) {
    Settings(2, 0);
    const std::wstring download = Download(L"log.doc.orvexsave.tmp", "saved");
    const std::wstring target = docs_ + L"log.doc";
    // Opened with no sharing at all, so nobody else can open the log while the handle lives.
    // Creating it here also means that the receiver finds the file in place.
    orvex_test::Handle lock(
        CreateFileW(LogFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(lock);
    ReceiverRun run = Start(QuoteArg(download));
    // The first entry (the start) is written before Save As: a second of retries.
    SaveAs(run, L"log.doc", target);
    lock.reset();
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ("saved", ReadFileBytes(target));
    const std::vector<std::string> lines = LogLines(Log());
    // The target is new, so there is nothing to reset or delete and "Moving" is the first entry
    // after the answer. The start and the proposed path were due while the log was locked, and
    // they are not written later.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("T Moving:", lines.front()) << "the entries of the locked time are lost";
}

struct DangerousCase {
    const char* name;
    const wchar_t* download;
    DWORD stored;
    Answer answer;
    bool ran;
};

void PrintTo(const DangerousCase& c, std::ostream* os) { *os << c.name; }

class ReceiverDangerous : public Receiver, public testing::WithParamInterface<DangerousCase> {};

// For a document, the word orvexopen and a stored 2 both mean opening at once. For a program both
// turn into a question, and the choices are hidden, so no preference for later can be set from it.
TEST_P(ReceiverDangerous, AProgramIsNeverRunUnasked) {
    const DangerousCase& c = GetParam();
    Settings(1, c.stored);
    // The download is a real program: it leaves <itself>.ran when it runs.
    const std::wstring download = downloads_ + c.download;
    ASSERT_TRUE(CopyFileW(BinPath(L"open_recorder.exe").c_str(), download.c_str(), FALSE));
    const std::wstring target = docs_ + L"tool.exe";

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"tool.exe", target);
    HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
    ASSERT_NE(nullptr, prompt) << "always open became a question";
    for (int id : {1004, 1000, 1001, 1002}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(prompt, id)));
    drv::PressButton(prompt, c.answer == Answer::Yes ? IDOK : IDCANCEL);
    EXPECT_EQ(0u, run.Finish());

    EXPECT_EQ(c.ran, FileExists(target + L".ran"));
    // Counted as well as looked for: a program that was started but failed before it left its
    // ".ran" file would still show in the job's total.
    EXPECT_EQ(c.ran ? 1u : 0u, run.ProgramsStarted());
    EXPECT_EQ(c.stored, Stored(L"DocumentAction")) << "nothing is stored";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ReceiverDangerous,
    testing::Values(DangerousCase{"orvexopen_no", L"tool.exe.orvexopen.tmp", 1, Answer::No, false},
                    DangerousCase{"stored_open_yes", L"tool.exe.orvexdefault.tmp", 2, Answer::Yes,
                                  true}),
    [](const testing::TestParamInfo<DangerousCase>& info) { return std::string(info.param.name); });

// Types that run code, though no program file: under Wine AssocIsDangerous
// calls none of them dangerous, so the built-in list alone must catch them.
class ReceiverProgramType : public Receiver, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(ReceiverProgramType, AsksFirstAndRunsNothingOnNo) {
    const std::wstring ext = GetParam();
    // With a handler in place, an opening leaves an ".opened" file. Without one, a receiver that
    // skipped the question would get a shell error, and the test could not tell that it had tried
    // to run the file.
    RegisterRecorder(ext);
    Settings(1, 1);
    const std::wstring name = L"tool." + ext;
    const std::wstring download = Download(name + L".orvexopen.x", "print('ran')");
    const std::wstring target = docs_ + name;

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, name, target);
    HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
    ASSERT_NE(nullptr, prompt) << "no prompt; opened: " << Opened(target);
    for (int id : {1004, 1000, 1001, 1002}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(prompt, id)));
    // Looked at while the prompt is still on the screen, so that an opening before the answer can
    // be told from one that No failed to prevent.
    EXPECT_FALSE(Opened(target)) << "opened before the answer";
    drv::PressButton(prompt, IDCANCEL);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_FALSE(Opened(target)) << "opened after No";
    EXPECT_EQ(0u, run.ProgramsStarted());
    EXPECT_EQ("print('ran')", ReadFileBytes(target));
}

INSTANTIATE_TEST_SUITE_P(Types, ReceiverProgramType,
                         testing::Values(L"py", L"msix", L"msu", L"theme", L"themepack",
                                         L"deskthemepack", L"pyzw", L"wsb", L"vsto", L"xla",
                                         L"appcontent-ms", L"iqy", L"rdp", L"cnt", L"hpj", L"mcf",
                                         L"ksh", L"printerexport", L"webpnp", L"osd", L"mdw",
                                         L"ppkg"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             std::string name = Utf8(info.param);
                             // Test names may contain only letters, digits and underscores, so
                             // "appcontent-ms" becomes "appcontent_ms".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The dialog manager takes "&" in a static text for a mnemonic unless the
// control says otherwise.
TEST_F(Receiver, AnAmpersandInTheNameIsShownAsItself) {
    Settings(1, 1);
    const std::wstring download = Download(L"R&D plan.doc.orvexoptopen.tmp");
    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"R&D plan.doc", docs_ + L"R&D plan.doc");
    HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
    ASSERT_NE(nullptr, prompt);
    EXPECT_EQ("R&D plan.doc has been downloaded...", Utf8(drv::ControlText(prompt, 1005)));
    for (int id : {1005, 1003}) {
        // The text read back from the control contains the "&" whether or not it is drawn as one.
        // Only the style decides how it is shown, so the style is checked in addition to the text.
        const DWORD style = static_cast<DWORD>(GetWindowLongW(GetDlgItem(prompt, id), GWL_STYLE));
        EXPECT_EQ(static_cast<DWORD>(SS_NOPREFIX), style & SS_NOPREFIX)
            << id << " style " << std::hex << style;
    }
    drv::PressButton(prompt, IDCANCEL);
    EXPECT_EQ(0u, run.Finish());
}

TEST_F(Receiver, AMalformedStoredActionIsLoggedAndTheDefaultAsks) {
    // The type says DWORD but only two bytes are stored. Their value 2 would mean opening without
    // asking, so the prompt seen below also shows that the receiver did not make a number out of
    // what was there.
    const WORD shortValue = 2;
    SetRaw(L"DocumentAction", REG_DWORD, &shortValue, 2);
    const std::wstring download = Download(L"m.doc.orvexdefault.tmp");
    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, L"m.doc", docs_ + L"m.doc");
    HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
    ASSERT_NE(nullptr, prompt);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(prompt, 1004)));
    drv::PressButton(prompt, IDCANCEL);
    EXPECT_EQ(0u, run.Finish());
    // The entry ends with the text for code 0, since it is the size of the value that was wrong
    // and not a call that returned an error. The log is written because "LogType" is missing and
    // its default of 1 covers errors.
    EXPECT_EQ(std::vector<std::string>{"T Error - Registry: CRegistryKey::QueryValue() " +
                                       Utf8(Trimmed(ErrorText(0)))},
              LogLines(Log()));
    // Still two bytes: the receiver neither repaired the value nor replaced it with the default it
    // worked with.
    EXPECT_EQ(2u, Raw(L"DocumentAction").second.size()) << "left as it was";
}

// In the descriptors, KR grants reading, SD deletion and WD means everyone; P keeps inherited
// rights out. Deletion is granted in each row so that TearDown can remove the key. `readable` says
// whether KR is among the rights, and decides which entries are expected.
struct LockedKeyCase {
    const char* name;
    const wchar_t* sddl;
    bool readable;
    DWORD logType;
};

void PrintTo(const LockedKeyCase& c, std::ostream* os) { *os << c.name; }

class ReceiverLockedKey : public Receiver, public testing::WithParamInterface<LockedKeyCase> {};

TEST_P(ReceiverLockedKey, ARegistryFailureDoesNotCostTheDocument) {
    const LockedKeyCase& c = GetParam();
    RegisterRecorder();
    // The values have to be in place before the key is closed to writing. In the row without
    // access the receiver cannot read them either and works with its defaults, which are the same
    // numbers.
    Settings(c.logType, 1);
    RestrictSettingsKey(c.sddl);
    const std::wstring download = Download(L"k.{ext}.orvexdefault.tmp");
    const std::wstring target = docs_ + Expand(L"k.{ext}");

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, Expand(L"k.{ext}"), target);
    HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
    ASSERT_NE(nullptr, prompt);
    // Never ask would be stored as 0 after Yes, so this click is what makes the receiver try to
    // write. The document must open all the same.
    drv::ClickRadio(prompt, 1000);
    drv::PressButton(prompt, IDOK);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_TRUE(Opened(target));

    const std::string denied = Utf8(Trimmed(ErrorText(ERROR_ACCESS_DENIED)));
    std::vector<std::string> expected = {"T Error - Registry: CRegistryKey::CreateOrOpenKey() " +
                                         denied};
    // A readable key is refused once, when it is to be opened for writing; after that it can be
    // read, and the next failure is the storing of the choice. Without access the second attempt
    // to open is refused like the first, which gives the same entry twice, and the choice finds no
    // open key.
    if (c.readable) {
        expected.push_back(
            "T Error - The choice for future documents was not stored: "
            "CRegistryKey::SetValue() " +
            denied);
    } else {
        expected.push_back(expected.front());
        expected.push_back(
            "T Error - The choice for future documents was not stored: the settings key is not "
            "open");
    }
    // A failure met before "LogType" is read waits for the level it says.
    if (c.logType == 0) expected.clear();
    EXPECT_EQ(expected, LogLines(Log())) << Log();
    // Reading the value back needs the same right that the receiver lacked, so the check that the
    // 1 is unchanged can be made only where the key is readable.
    if (c.readable) {
        EXPECT_EQ(1u, Stored(L"DocumentAction"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReceiverLockedKey,
    testing::Values(LockedKeyCase{"read_only", L"D:P(A;;KR;;;WD)(A;;SD;;;WD)", true, 1},
                    LockedKeyCase{"read_only_log_off", L"D:P(A;;KR;;;WD)(A;;SD;;;WD)", true, 0},
                    LockedKeyCase{"no_access", L"D:P(A;;SD;;;WD)", false, 1}),
    [](const testing::TestParamInfo<LockedKeyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// One download, one receiver; only a file is a document.

// The same document handed over twice, the second time under another
// spelling of its path: the second receiver leaves it to the first, so that
// nothing it does (a Cancel) can take the file away under the first.
TEST_F(Receiver, ASecondReceiverOfOneDownloadLeavesItToTheFirst) {
    Settings(1, 0);
    const std::wstring download = Download(L"twice.doc.orvexsave.tmp", "handed over twice");
    const std::wstring target = docs_ + L"twice.doc";
    std::wstring otherSpelling = rdcli_test::ZDriveView(download);
    // Without a Z: drive the name is given in capitals instead. Windows does not distinguish case
    // in file names, so this is the same file under a path that differs as text.
    if (otherSpelling.empty()) otherSpelling = downloads_ + L"TWICE.DOC.orvexsave.tmp";

    ReceiverRun first = Start(QuoteArg(download));
    HWND saveAs = first.WaitFor(drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
    ASSERT_NE(nullptr, saveAs);
    // Another download's dialog in front of it.
    const std::wstring other = Download(L"other.doc.orvexsave.tmp");
    // A third receiver with its own download takes the front, so that the first one's dialog is
    // not there already. Only then does its coming forward say something about the second
    // receiver.
    ReceiverRun third = Start(QuoteArg(other));
    HWND otherSaveAs = third.WaitFor(drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
    ASSERT_NE(nullptr, otherSaveAs);
    SetForegroundWindow(otherSaveAs);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == otherSaveAs; }));

    // Other tests' windows may come and go on the same display: whether the
    // first one's dialog came to the front is watched for as it happens.
    ReceiverRun second = Start(QuoteArg(otherSpelling));
    bool cameToFront = false;
    bool ended = false;
    for (const DWORD start = GetTickCount(); !ended && GetTickCount() - start < kExitTimeoutMs;) {
        // The wait of one millisecond also sets the pace of the loop. The foreground window is
        // looked at on every pass, the last one included, and a dialog that was in front for a
        // moment stays recorded.
        ended = WaitForSingleObject(second.child.process.get(), 1) == WAIT_OBJECT_0;
        cameToFront = cameToFront || GetForegroundWindow() == saveAs;
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(cameToFront) << "the first receiver's Save As comes to the front";
    EXPECT_EQ(0u, second.Finish()) << "ends by itself, asking nothing";
    EXPECT_EQ(nullptr, drv::FindProcessWindow(second.child.pid, nullptr, drv::Kind::Any));
    EXPECT_EQ("handed over twice", ReadFileBytes(download)) << "untouched by the second";
    drv::PressButton(otherSaveAs, IDCANCEL);
    EXPECT_EQ(0u, third.Finish());
    // One entry in all: at level 1 the first and the third receiver have nothing to report. The
    // path is the one the second receiver was given, made absolute, and not the spelling that the
    // first one used.
    const std::vector<std::string> expected = {
        "T Error - Another receiver already handles this downloaded file; this one leaves it "
        "alone:",
        "     " + Logged(FullPathOf(otherSpelling)),
    };
    EXPECT_EQ(expected, LogLines(Log()));

    // Answered last, after the second receiver has ended. That the first can still move the file
    // shows that the download was neither removed nor kept locked.
    SaveAs(first, L"twice.doc", target);
    EXPECT_EQ(0u, first.Finish());
    EXPECT_EQ("handed over twice", ReadFileBytes(target)) << "the first one saved it";
    EXPECT_FALSE(FileExists(download));
}

// Cancel discards the download that this receiver was given, and no file
// that has taken its name since.
TEST_F(Receiver, CancelLeavesAFileThatTookTheDownloadsName) {
    Settings(1, 0);
    const std::wstring download = Download(L"renamed.doc.orvexsave.tmp", "first hand-over");
    ReceiverRun run = Start(QuoteArg(download));
    HWND saveAs = run.WaitFor(drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
    ASSERT_NE(nullptr, saveAs);
    const std::wstring next = Download(L"next.tmp", "second hand-over");
    // While the dialog is open, the original is renamed and another file takes its path. The path
    // alone now says nothing about which file the receiver was given, so deleting by name on
    // Cancel would remove the wrong one.
    ASSERT_TRUE(MoveFileExW(download.c_str(), (downloads_ + L"first.tmp").c_str(), 0));
    ASSERT_TRUE(MoveFileExW(next.c_str(), download.c_str(), 0));
    drv::PressButton(saveAs, IDCANCEL);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_EQ("second hand-over", ReadFileBytes(download));
}

// A folder (or a device) named on the command line is no document: moving
// it would take every other download in it along. The console devices have
// attributes like a file, in any folder and with any extension.
TEST_F(Receiver, OnlyAFileIsADocument) {
    // The folder's name has an action word and a last part, just like a download. Nothing but its
    // being a folder rules it out, and the file inside shows at the end that it was not moved or
    // emptied.
    const std::wstring inbox = downloads_ + L"inbox.orvexopen.x";
    ASSERT_TRUE(CreateDirectoryW(inbox.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(inbox + L"\\other.doc.orvexsave.tmp", "another download"));
    // The device names are tried bare, in a folder and with extensions behind them, in capitals
    // and in small letters. Each must lead to the same box as a missing file, with the path shown
    // as it was given.
    for (const std::wstring& given :
         {inbox, std::wstring(L"NUL"), std::wstring(L"CON"), std::wstring(L"CONIN$"),
          std::wstring(L"CONOUT$"), downloads_ + L"CON.txt.orvexopen.tmp",
          downloads_ + L"com1.doc.orvexsave.tmp"}) {
        SCOPED_TRACE(Utf8(given));
        ReceiverRun run = Start(QuoteArg(given));
        ExpectBox(run, L"FILE MISSING", L"Downloaded file not found:\n   " + given);
        EXPECT_EQ(static_cast<DWORD>(-1), run.Finish());
    }
    EXPECT_EQ("another download", ReadFileBytes(inbox + L"\\other.doc.orvexsave.tmp"));
    EXPECT_FALSE(FileExists(LogFile()));
}

// ---------------------------------------------------------------------------
// The prompt shows a name as it is.

struct PromptNameCase {
    const char* name;
    const wchar_t* document;
    // The line with the whole name, as shown.
    const wchar_t* whole;
    // Too long for the line in any font: the control is 234 dialog units
    // wide, some 58 average characters of the dialog's font.
    bool tooLong;
};

void PrintTo(const PromptNameCase& c, std::ostream* os) { *os << c.name; }

class ReceiverPromptName : public Receiver, public testing::WithParamInterface<PromptNameCase> {};

TEST_P(ReceiverPromptName, ShowsTheNameAsItIsOnOneLine) {
    const PromptNameCase& c = GetParam();
    Settings(1, 1);
    const std::wstring name = c.document;
    const std::wstring download = Download(name + L".orvexoptopen.tmp");
    const std::wstring target = docs_ + name;
    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, name, target);
    HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
    ASSERT_NE(nullptr, prompt);
    // Whether a name near the line's length fits, and how much of a longer
    // one, is checked where the control's own font can be read (the
    // prompt's tests): another process's font cannot, and one made again
    // here by name did not always measure as the receiver's did.
    const std::wstring line = drv::ControlText(prompt, 1005);
    // A name that is too long goes to the check for shortening even if the line shows it whole,
    // which then has to fail there. A shorter name may be shown whole or shortened, depending on
    // the font; in the first case there is nothing more to check.
    if (c.tooLong || line != c.whole) rdcli_test::ExpectShortened(name, c.whole, line);
    drv::PressButton(prompt, IDCANCEL);
    EXPECT_EQ(0u, run.Finish());
    EXPECT_TRUE(FileExists(target)) << "the saved file keeps its name";
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReceiverPromptName,
    testing::Values(PromptNameCase{"right_to_left_override", L"Invoice_2024_\u202efdp.exe",
                                   L"Invoice_2024_<U+202E>fdp.exe has been downloaded...", false},
                    PromptNameCase{"isolates_and_marks", L"a\u2067b\u2069\u200f.txt",
                                   L"a<U+2067>b<U+2069><U+200F>.txt has been downloaded...", false},
                    PromptNameCase{"ninety_characters",
                                   L"Quarterly_statement_of_accounts_for_the_northern_region_"
                                   L"branch_offices_2024_signed.pdf.exe",
                                   L"Quarterly_statement_of_accounts_for_the_northern_region_"
                                   L"branch_offices_2024_signed.pdf.exe has been downloaded...",
                                   true}),
    [](const testing::TestParamInfo<PromptNameCase>& info) {
        return std::string(info.param.name);
    });

// Windows saves "<name>.exe . . . " as "<name>.exe": the prompt, the type
// decision and the shell all go by the name on disk, so that the line shows
// the type the file really has.
TEST_F(Receiver, APaddedProgramNameShowsItsRealTypeAndYesRunsIt) {
    Settings(1, 2);
    // The name has 76 characters: 22 up to the first ".pdf", 50 underscores and ".exe". Its length
    // pushes the real type far away from the ".pdf" at the front, so a line cut at its end would
    // show the harmless one.
    const std::wstring stored = L"Invoice_March_2024.pdf" + std::wstring(50, L'_') + L".exe";
    const std::wstring padded = stored + L" . . . ";
    // In the download's own name the blanks and dots stand before ".orvexopen.tmp", where Windows
    // keeps them. They are dropped only when they end a name, as they do in the one typed into
    // Save As.
    const std::wstring download = downloads_ + padded + L".orvexopen.tmp";
    ASSERT_TRUE(CopyFileW(BinPath(L"open_recorder.exe").c_str(), download.c_str(), FALSE));

    ReceiverRun run = Start(QuoteArg(download));
    SaveAs(run, padded, docs_ + padded);
    HWND prompt = run.WaitFor(drv::kPromptTitle, drv::Kind::Prompt);
    ASSERT_NE(nullptr, prompt) << "a program is never opened unasked";
    const std::wstring line = drv::ControlText(prompt, 1005);
    const std::wstring end = L".exe has been downloaded...";
    ASSERT_GT(line.size(), end.size());
    EXPECT_EQ(Utf8(end), Utf8(line.substr(line.size() - end.size()))) << Utf8(line);
    // Beginning and end both survive: the first ten characters are compared here, the type just
    // above. What was taken out lies between them.
    EXPECT_EQ("Invoice_Ma", Utf8(line.substr(0, 10)));
    // How much of the name fits depends on the dialog's font, which only
    // the receiver's own process can measure (checked in-process).
    EXPECT_NE(std::wstring::npos, line.find(L"\u2026")) << "shortened in its middle";
    drv::PressButton(prompt, IDOK);
    EXPECT_EQ(0u, run.Finish());
    // The program records that it ran beside itself.
    EXPECT_EQ((std::vector<std::wstring>{stored, stored + L".ran"}), FilesIn(docs_))
        << "Yes runs the program, saved under its name on disk";
    EXPECT_EQ(1u, run.ProgramsStarted());
}

}  // namespace
