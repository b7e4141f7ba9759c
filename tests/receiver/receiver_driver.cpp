// Runs OrvexRdCli.exe on one downloaded file and answers its dialogs the way
// a user would, printing each step: the Save As dialog (with the target
// given), the overwrite question (Yes), the "Open Document?" prompt (a choice
// and Yes or No) and any message box (OK).
//
// Usage: receiver_driver.exe <receiver exe> <downloaded file> <target path>
//                            <yes|no> [ask|never|open]
#include <windows.h>

#include <cstdio>
#include <string>

#include "dialog_driver.h"
#include "test_support.h"

namespace drv = rdcli_driver;

namespace {

const DWORD kStepTimeoutMs = 30000;

void Say(const std::wstring& text) {
    std::string utf8 = orvex_test::Narrow(text, CP_UTF8);
    printf("  %s\n", utf8.c_str());
    fflush(stdout);
}

// Line ends shown as " / ", so that a message stays on one line.
std::wstring OneLine(std::wstring text) {
    for (size_t at = text.find(L'\n'); at != std::wstring::npos; at = text.find(L'\n', at)) {
        text.replace(at, 1, L" / ");
    }
    return text;
}

int RadioOf(const std::wstring& word) {
    if (word == L"never") return 1000;
    if (word == L"ask") return 1001;
    if (word == L"open") return 1002;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        fprintf(stderr,
                "usage: receiver_driver <receiver exe> <download> <target> <yes|no> "
                "[ask|never|open]\n");
        return 2;
    }
    const std::wstring receiver = argv[1];
    const std::wstring download = argv[2];
    const std::wstring target = argv[3];
    const bool yes = std::wstring(argv[4]) == L"yes";
    const int radio = argc > 5 ? RadioOf(argv[5]) : 0;

    const std::wstring commandLine =
        orvex_test::QuoteArg(receiver) + L" " + orvex_test::QuoteArg(download);
    Say(L"starting " + commandLine);
    orvex_test::Child child = orvex_test::Start(commandLine);
    if (!child.process) {
        Say(L"the receiver could not be started");
        return 1;
    }
    const DWORD pid = child.pid;
    HANDLE process = child.process.get();

    HWND saveAs = drv::WaitForWindow(pid, drv::kSaveAsTitle, drv::Kind::SaveAsDialog,
                                     kStepTimeoutMs, process);
    if (saveAs != nullptr) {
        Say(L"Save As dialog proposes \"" + drv::SaveAsFileName(saveAs) + L"\"; saving as " +
            target);
        const bool exists = orvex_test::FileExists(target);
        drv::SetSaveAsFileName(saveAs, target);
        drv::PressButton(saveAs, IDOK);
        if (exists && drv::ConfirmOverwrite(pid, kStepTimeoutMs, process)) {
            Say(L"the target exists: answered Yes to replacing it");
        }
    }

    // Whatever comes next until the receiver ends: the prompt or a box.
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process, 20) == WAIT_TIMEOUT) {
        if (HWND prompt = drv::FindProcessWindow(pid, drv::kPromptTitle, drv::Kind::Prompt)) {
            const bool choices = IsWindowVisible(GetDlgItem(prompt, 1004)) != FALSE;
            Say(L"\"Open Document?\" prompt: \"" + drv::ControlText(prompt, 1005) + L"\" (" +
                (choices ? L"with" : L"without") + L" the choices for future documents)");
            if (radio != 0 && choices) {
                drv::ClickRadio(prompt, radio);
                Say(L"chose \"" + drv::ControlText(prompt, radio) + L"\"");
            }
            Say(yes ? L"answered Yes" : L"answered No");
            drv::PressButton(prompt, yes ? IDOK : IDCANCEL);
            drv::WaitUntilGone(pid, drv::kPromptTitle, drv::Kind::Prompt, kStepTimeoutMs);
        } else if (HWND box = drv::FindProcessWindow(pid, nullptr, drv::Kind::MessageBox)) {
            Say(L"message box \"" + drv::WindowText(box) + L"\": " +
                OneLine(drv::MessageBoxText(box)));
            drv::PressButton(box, IDOK);
            Sleep(100);
        }
        if (GetTickCount() - start > kStepTimeoutMs) {
            Say(L"the receiver did not end; stopping it");
            child.Kill();
            return 1;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    Say(L"the receiver ended with exit code " + std::to_wstring(static_cast<int>(code)));
    return 0;
}
