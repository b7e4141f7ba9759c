// Shows the "Open Document?" prompt for a screenshot: writes <ready> (the
// prompt's place on the screen as WxH+X+Y) once the prompt is drawn, and ends
// it when <done> appears (or after 30 s).
// Usage: prompt_show.exe <ready file> <done file>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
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
        // Above any other test's window on the shared display.
        SetWindowPos(prompt, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(prompt, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(300);  // let the display draw it
        // "<width>x<height>+<left>+<top>": where the prompt is on the screen.
        RECT rect = {};
        GetWindowRect(prompt, &rect);
        char geometry[64];
        int n = snprintf(geometry, sizeof geometry, "%ldx%ld+%ld+%ld\n", rect.right - rect.left,
                         rect.bottom - rect.top, rect.left, rect.top);
        // Written under another name and renamed: the reader sees it whole.
        const std::wstring partial = ready + L".part";
        HANDLE file =
            CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, geometry, static_cast<DWORD>(n), &written, nullptr);
            CloseHandle(file);
            MoveFileW(partial.c_str(), ready.c_str());
        }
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
