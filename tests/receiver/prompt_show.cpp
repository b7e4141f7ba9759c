// Shows the "Open Document?" prompt for a screenshot: writes <ready> once the
// prompt is on the screen, and ends it when <done> appears (or after 30 s).
// Usage: prompt_show.exe <ready file> <done file>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <thread>

#include "dialog_driver.h"
#include "open_file_dlg.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) return 2;
    const std::wstring ready = argv[1];
    const std::wstring done = argv[2];
    LocalFree(argv);

    std::thread watcher([ready, done] {
        HWND prompt = rdcli_driver::WaitForWindow(GetCurrentProcessId(), rdcli_driver::kPromptTitle,
                                                  rdcli_driver::Kind::Prompt, 20000);
        if (prompt == nullptr) return;
        RedrawWindow(prompt, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(300);  // let the display draw it
        HANDLE file =
            CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        for (int i = 0; i < 1500 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++i) {
            Sleep(20);
        }
        rdcli_driver::PressButton(prompt, IDCANCEL);
    });
    COpenFileDlg dialog;
    dialog.SetChoice(1);
    dialog.SetMessageText(L"Quarterly report.doc has been downloaded...");
    INT_PTR result = dialog.DoModal();
    watcher.join();
    return result == IDCANCEL ? 0 : 1;
}
