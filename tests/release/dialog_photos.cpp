// Runs OrvexRdCli.exe the way a user meets it and holds each of its windows
// still while a picture is taken from outside: the Save As dialog with its
// proposed name, the "Open Document?" prompt with and without its choices,
// and the "FILE MISSING" box.
//
// For each picture <name> it writes <folder>\<name>.ready holding the
// window's place on the screen (WxH+X+Y) and waits for <folder>\<name>.done.
// Usage: dialog_photos.exe <receiver exe> <folder>
#include <windows.h>

#include <cstdio>
#include <string>

#include "dialog_driver.h"
#include "document_flow.h"
#include "test_support.h"

namespace drv = rdcli_driver;
using orvex_test::QuoteArg;

namespace {

const DWORD kStepTimeoutMs = 30000;
// Shown in the picture, so a path that is the same on every machine.
const wchar_t kMissingDownload[] = L"C:\\Downloads\\Quarterly report.docx.orvexopen.tmp";

class Photographer {
  public:
    explicit Photographer(const std::wstring& folder) : folder_(folder) {}

    // False when nobody took the picture in time.
    bool Take(const wchar_t* name, HWND window) const {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(300);  // the X server draws what Wine sent it
        RECT rect = {};
        GetWindowRect(window, &rect);
        char geometry[64];
        const int n = snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld\n",
                               rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top);
        const std::wstring ready = folder_ + name + L".ready";
        // Renamed into place, so that the reader sees it whole.
        if (!orvex_test::WriteFileBytes(ready + L".part", std::string(geometry, n)) ||
            !MoveFileW((ready + L".part").c_str(), ready.c_str())) {
            return false;
        }
        const std::wstring done = folder_ + name + L".done";
        for (DWORD waited = 0; waited < kStepTimeoutMs; waited += 20) {
            if (orvex_test::FileExists(done)) return true;
            Sleep(20);
        }
        return false;
    }

  private:
    std::wstring folder_;
};

void Say(const std::wstring& text) {
    printf("  %s\n", orvex_test::Narrow(text, CP_UTF8).c_str());
    fflush(stdout);
}

bool SetDocumentAction(const std::wstring& title, DWORD action) {
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, SettingsKeyPath(title).c_str(), L"DocumentAction",
                           REG_DWORD, &action, sizeof action) == ERROR_SUCCESS;
}

struct Run {
    orvex_test::Child child;
    bool Started() const { return static_cast<bool>(child.process); }
    HWND Wait(const wchar_t* title, drv::Kind kind) {
        return drv::WaitForWindow(child.pid, title, kind, kStepTimeoutMs, child.process.get());
    }
};

Run StartReceiver(const std::wstring& receiver, const std::wstring& document) {
    Say(L"starting the receiver with " + document);
    return Run{orvex_test::Start(QuoteArg(receiver) + L" " + QuoteArg(document))};
}

// A download saved as `target`, then the prompt photographed and answered No.
bool SaveAndPhotographPrompt(const std::wstring& receiver, const std::wstring& download,
                             const std::wstring& target, const wchar_t* saveAsPicture,
                             const wchar_t* promptPicture, const Photographer& camera) {
    if (!orvex_test::WriteFileBytes(download, "a downloaded document\r\n")) return false;
    Run run = StartReceiver(receiver, download);
    if (!run.Started()) return false;
    HWND saveAs = run.Wait(drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
    if (saveAs == nullptr) return false;
    Say(L"Save As proposes \"" + drv::SaveAsFileName(saveAs) + L"\"");
    if (saveAsPicture != nullptr && !camera.Take(saveAsPicture, saveAs)) return false;
    drv::SetSaveAsFileName(saveAs, target);
    drv::PressButton(saveAs, IDOK);
    HWND prompt = run.Wait(drv::kPromptTitle, drv::Kind::Prompt);
    if (prompt == nullptr) return false;
    Say(L"the prompt says \"" + drv::ControlText(prompt, 1005) + L"\"");
    if (!camera.Take(promptPicture, prompt)) return false;
    drv::PressButton(prompt, IDCANCEL);
    return run.child.Wait(kStepTimeoutMs) == 0;
}

bool PhotographFileMissing(const std::wstring& receiver, const std::wstring& missing,
                           const Photographer& camera) {
    Run run = StartReceiver(receiver, missing);
    if (!run.Started()) return false;
    HWND box = run.Wait(L"FILE MISSING", drv::Kind::MessageBox);
    if (box == nullptr) return false;
    Say(L"the box says \"" + drv::MessageBoxText(box) + L"\"");
    if (!camera.Take(L"file-missing", box)) return false;
    drv::PressButton(box, IDOK);
    return run.child.Wait(kStepTimeoutMs) == static_cast<DWORD>(-1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: dialog_photos <receiver exe> <folder>\n");
        return 2;
    }
    const std::wstring receiver = argv[1];
    std::wstring folder = argv[2];
    if (folder.back() != L'\\') folder += L'\\';
    const std::wstring exeName = receiver.substr(receiver.find_last_of(L"\\/") + 1);
    const std::wstring title = exeName.substr(0, exeName.find_last_of(L'.'));
    const Photographer camera(folder);

    // Wine draws the title bar itself for windows that no window manager
    // takes.
    drv::UseUnmanagedWindows(exeName);
    // Two folders, so that both saves keep the proposed name.
    const std::wstring saved = folder + L"saved\\";
    const std::wstring savedAgain = folder + L"saved-again\\";
    CreateDirectoryW(saved.c_str(), nullptr);
    CreateDirectoryW(savedAgain.c_str(), nullptr);
    const bool ok =
        SetDocumentAction(title, 1) &&
        SaveAndPhotographPrompt(receiver, folder + L"Quarterly report.docx.orvexdefault.tmp",
                                saved + L"Quarterly report.docx", L"save-as",
                                L"open-document-prompt", camera) &&
        SaveAndPhotographPrompt(receiver, folder + L"Quarterly report.docx.orvexoptopen.tmp",
                                savedAgain + L"Quarterly report.docx", nullptr,
                                L"open-document-prompt-no-choices", camera) &&
        PhotographFileMissing(receiver, kMissingDownload, camera);
    drv::ForgetUnmanagedWindows(exeName);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, SettingsKeyPath(title).c_str());
    if (!ok) Say(L"a window did not come as expected");
    return ok ? 0 : 1;
}
