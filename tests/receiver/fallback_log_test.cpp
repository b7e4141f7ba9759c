// The real OrvexRdCli.exe started from a path too long for its 260-character
// buffer: it then logs to DefaultLog.log in the folder it was started in and
// reads the settings key of its usual title, which every such run shares
// (hence this program's lock).
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "document_flow.h"
#include "test_support.h"
#include "wine_host.h"

namespace {

namespace drv = rdcli_driver;
using orvex_test::BinPath;
using orvex_test::FileExists;
using orvex_test::QuoteArg;
using orvex_test::ReadFileBytes;
using orvex_test::TempDir;

// Applies to each wait separately, so the wait for the dialog and the wait for the exit can take
// 40 seconds together.
const DWORD kTimeoutMs = 20000;

// The settings key of the usual title with the given values for one test;
// afterwards as it was before.
class UsualSettingsKey {
  public:
    UsualSettingsKey(DWORD logType, DWORD documentAction) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition) != ERROR_SUCCESS) {
            // An ASSERT macro returns from its function with a value-less return and cannot be
            // used in a constructor, so the failure is recorded and the constructor left by hand.
            ADD_FAILURE() << "the settings key cannot be made";
            return;
        }
        // Decides how the destructor cleans up: a key made here is deleted whole, one that existed
        // gets its two values back.
        created_ = disposition == REG_CREATED_NEW_KEY;
        for (Saved& value : saved_) {
            // The size goes in as the room in the buffer and comes back as the length of the data,
            // so it is set anew for each value.
            DWORD size = sizeof value.data;
            value.present = RegQueryValueExW(key, value.name, nullptr, &value.type, value.data,
                                             &size) == ERROR_SUCCESS;
            value.size = size;
        }
        // Writing has to follow the loop above, which would otherwise save the test's values as
        // the old ones.
        RegSetValueExW(key, saved_[0].name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&logType),
                       4);
        RegSetValueExW(key, saved_[1].name, 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&documentAction), 4);
        RegCloseKey(key);
    }
    // Also runs when an ASSERT leaves the test early, since that is an ordinary return from the
    // test body.
    ~UsualSettingsKey() {
        if (created_) {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, path_.c_str());
            return;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_SET_VALUE, &key) !=
            ERROR_SUCCESS) {
            return;
        }
        for (const Saved& value : saved_) {
            if (value.present) {
                RegSetValueExW(key, value.name, 0, value.type, value.data, value.size);
            } else {
                // A value that was absent before is deleted, so that a reader again finds it
                // missing and not set to something.
                RegDeleteValueW(key, value.name);
            }
        }
        RegCloseKey(key);
    }

  private:
    struct Saved {
        const wchar_t* name;
        bool present = false;
        DWORD type = 0;
        BYTE data[64] = {};
        DWORD size = 0;
    };
    const std::wstring path_ = SettingsKeyPath(L"OrvexRdCli");
    bool created_ = false;
    // The order counts: the constructor writes logType to the first entry and documentAction to
    // the second.
    Saved saved_[2] = {{L"LogType"}, {L"DocumentAction"}};
};

TEST(ReceiverFallbackLog, KeepsEveryEntryOfARunInTheStartFolder) {
    TempDir dir;
    // More than 260 characters, in folder names that each fit.
    std::wstring deep = dir.path();
    // Each round adds 61 characters. A start of 40 grows to 101, 162, 223 and 284, where the loop
    // stops after four folders. They are made one by one because CreateDirectoryW makes only the
    // last folder of a path.
    while (deep.size() <= MAX_PATH) {
        deep += std::wstring(60, L'd') + L"\\";
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    const std::wstring exe = deep + L"OrvexRdCli.exe";
    ASSERT_TRUE(CopyFileW(BinPath(L"OrvexRdCli.exe").c_str(), exe.c_str(), FALSE));
    const std::wstring start = dir / L"start\\";
    const std::wstring downloads = dir / L"dl\\";
    const std::wstring saved = dir / L"saved\\";
    // With separate folders for starting, downloading and saving, the place where a log turns up
    // tells which folder it was written to.
    for (const std::wstring& folder : {start, downloads, saved}) {
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    const std::wstring download = downloads + L"plan.doc.orvexsave.tmp";
    ASSERT_TRUE(orvex_test::WriteFileBytes(download, "plan"));
    const std::wstring target = saved + L"plan.doc";

    // Save As starts in the documents folder and makes it the current folder;
    // a log file there is this test's own only when there was none before.
    wchar_t documents[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, documents, CSIDL_PERSONAL, FALSE));
    const std::wstring strayLog = std::wstring(documents) + L"\\DefaultLog.log";
    // Has to be looked up before the receiver runs; afterwards an older log could not be told from
    // one this run wrote.
    const bool strayBefore = FileExists(strayLog);

    UsualSettingsKey settings(2, 0);
    // Written before the start so that it is in place when the receiver makes its windows.
    drv::UseUnmanagedWindows(L"OrvexRdCli.exe");
    // Both ways use the same start folder, where the log is expected. The direct start needs one
    // command line, so each path is quoted; the Wine loader helper takes the arguments as a list.
    orvex_test::Child child =
        orvex_test::UnderWine()
            ? rdcli_test::StartThroughWineLoader(exe, {download}, start)
            : orvex_test::Start(QuoteArg(exe) + L" " + QuoteArg(download), start);
    ASSERT_TRUE(child.process) << "not started";
    HWND saveAs = drv::WaitForWindow(child.pid, drv::kSaveAsTitle, drv::Kind::SaveAsDialog,
                                     kTimeoutMs, child.process.get());
    // A missing dialog is not asserted yet, because returning here would skip ending the receiver
    // and removing the Wine key.
    if (saveAs != nullptr) {
        // The full path makes the result independent of the folder the dialog shows. The name is
        // set before OK is pressed.
        drv::SetSaveAsFileName(saveAs, target);
        drv::PressButton(saveAs, IDOK);
    }
    const DWORD code = child.Wait(kTimeoutMs);
    // Ends a receiver that outlasted the wait, before the checks below read its files.
    child.Kill();
    drv::ForgetUnmanagedWindows(L"OrvexRdCli.exe");
    for (const std::wstring& stray : {saved + L"DefaultLog.log", strayLog}) {
        // A log that was in the documents folder before the run is neither checked nor deleted.
        if (stray == strayLog && strayBefore) continue;
        EXPECT_FALSE(FileExists(stray)) << orvex_test::Narrow(stray) << ":\n"
                                        << ReadFileBytes(stray);
        DeleteFileW(stray.c_str());
    }
    // The window may be gone by now; the handle is only compared with null.
    ASSERT_NE(nullptr, saveAs) << "no Save As dialog";
    EXPECT_EQ(0u, code);
    EXPECT_EQ("plan", ReadFileBytes(target));

    const std::string log = ReadFileBytes(start + L"DefaultLog.log");
    // The entries come from different steps of one run, so a log started afresh along the way
    // would lack the earlier ones. Their order is not checked, as each search begins at the start
    // of the log.
    for (const char* entry : {"OrvexRdCli.exe started with the following document path:",
                              "Default path to save file is:", "Moving:", "File Move succeeded",
                              "Resetting Attribs on:"}) {
        EXPECT_NE(std::string::npos, log.find(entry)) << entry << " missing in:\n" << log;
    }
}

}  // namespace
