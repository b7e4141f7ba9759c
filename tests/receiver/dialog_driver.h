// Finds and answers the receiver's windows from outside its process: the
// Save As dialog, its overwrite question, the "Open Document?" prompt and the
// message boxes. Windows are looked up by title among the top-level windows
// of one process, so that receivers of tests running side by side on the
// same display never see each other's dialogs.
#pragma once

#include <windows.h>

#include <string>

namespace rdcli_driver {

// Ids in the Save As dialog: the file-name combo box of the current template
// and the edit of the older one.
const int kFileNameCombo = 0x47c;
const int kFileNameEdit = 0x480;
// The text of a message box.
const int kMessageBoxText = 0xFFFF;

const wchar_t kSaveAsTitle[] = L"Save As";
const wchar_t kPromptTitle[] = L"Open Document?";

// What a window must be besides having the title.
enum class Kind {
    Any,
    SaveAsDialog,  // has the file-name box
    MessageBox,    // a dialog with a text and no file-name box
    Prompt,        // has the prompt's "Do you wish..." line
    Question,      // a message box with Yes and No
};

// A visible top-level window of process `pid` with this exact title (any
// title when null) and kind.
HWND FindProcessWindow(DWORD pid, const wchar_t* title, Kind kind);

// Polls every 20 ms for FindProcessWindow. Gives up after timeoutMs or as
// soon as `process` (when given) has ended; null then.
HWND WaitForWindow(DWORD pid, const wchar_t* title, Kind kind, DWORD timeoutMs,
                   HANDLE process = nullptr);

// Every top-level window of the process with this title and kind is gone.
bool WaitUntilGone(DWORD pid, const wchar_t* title, Kind kind, DWORD timeoutMs);

std::wstring WindowText(HWND window);
std::wstring ControlText(HWND dialog, int id);
// The message text of a message box (its static text control).
std::wstring MessageBoxText(HWND box);

// The control of the Save As dialog that holds the file name.
HWND FileNameBox(HWND saveAs);
// The text in the file-name box (the edit inside the combo box, when it is one).
std::wstring SaveAsFileName(HWND saveAs);
// Types `path` into the file-name box.
void SetSaveAsFileName(HWND saveAs, const std::wstring& path);

// Presses a push button: posts its WM_COMMAND, so that a modal window the
// press opens never blocks the driver.
void PressButton(HWND dialog, int id);
// Clicks a radio button (BM_CLICK), which checks it and clears its group.
void ClickRadio(HWND dialog, int id);
bool IsChecked(HWND dialog, int id);
// The Escape key, as the dialog manager receives it.
void PressEscape(HWND dialog);
// The close box of the title bar.
void PressCloseBox(HWND dialog);

// The process's Save As overwrite question ("... already exists"), answered
// with Yes; false when it did not come within timeoutMs. Its title is the
// system's choice (Wine titles it "Error"), so any question box counts.
bool ConfirmOverwrite(DWORD pid, DWORD timeoutMs, HANDLE process = nullptr);

// How a static text control of `width` pixels lays out `text` in `font`
// (drawn as SS_LEFT | SS_NOPREFIX draws it, wrapped at blanks): the height
// it takes, and the height of one line of the font.
struct TextLayout {
    int height;
    int lineHeight;
};
TextLayout LayOutStaticText(HFONT font, const std::wstring& text, int width);

// Every top-level window of the process with its class, title and children
// (id, class, text), for failure messages.
std::wstring DescribeProcessWindows(DWORD pid);

// Under Wine: the program file `exeName` gets windows that are not handed to
// a window manager (HKCU\Software\Wine\AppDefaults\<exe>\X11 Driver,
// "Managed" = "N"). With no window manager on the display, Wine otherwise
// waits 2 s for each hidden window. On Windows the key has no effect.
void UseUnmanagedWindows(const std::wstring& exeName);
// Removes what UseUnmanagedWindows wrote for `exeName`.
void ForgetUnmanagedWindows(const std::wstring& exeName);

}  // namespace rdcli_driver
