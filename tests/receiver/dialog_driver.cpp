/*
 * Drives another process's dialogs purely through window handles and messages. A search walks the
 * top-level windows, filters them by process, visibility, title and kind, and hands back a handle
 * that the reading and pressing functions then work on. Reading text uses messages with a time
 * limit, so a hung window gives an empty string and does not stop the test. Button and key presses
 * are posted and return before the dialog has acted, so a caller has to wait for their effect;
 * setting the file name and clicking a radio button are sent and are done on return.
 */
#include "dialog_driver.h"

#include <vector>

#include "test_support.h"

namespace rdcli_driver {

namespace {

const DWORD kPollMs = 20;
const int kPromptQuestion = 1003;

// #32770 is the system's class for dialogs, shared by message boxes and dialogs made from
// templates. The class alone therefore does not tell the kinds apart, and HasKind looks at the
// controls too.
bool IsDialogClass(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return wcscmp(name, L"#32770") == 0;
}

// The kinds overlap: a Question is also a MessageBox, and Any takes everything. A caller waiting
// for a plain message box can thus be given a Yes/No question.
bool HasKind(HWND window, Kind kind) {
    switch (kind) {
        case Kind::Any:
            return true;
        case Kind::SaveAsDialog:
            return FileNameBox(window) != nullptr;
        case Kind::MessageBox:
            return IsDialogClass(window) && FileNameBox(window) == nullptr &&
                   GetDlgItem(window, kPromptQuestion) == nullptr;
        case Kind::Prompt:
            return GetDlgItem(window, kPromptQuestion) != nullptr;
        case Kind::Question:
            return HasKind(window, Kind::MessageBox) && GetDlgItem(window, IDYES) != nullptr &&
                   GetDlgItem(window, IDNO) != nullptr;
    }
    return false;
}

// Carries the criteria into the EnumWindows callback and the result out of it; found stays null
// when nothing matches.
struct Search {
    DWORD pid;
    const wchar_t* title;
    Kind kind;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    Search* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // These tests come first because WindowText sends messages to the window and may wait for an
    // answer. Windows of other processes are dropped before any message goes to them.
    if (owner != search->pid || !IsWindowVisible(window)) return TRUE;
    if (search->title != nullptr && WindowText(window) != search->title) return TRUE;
    if (!HasKind(window, search->kind)) return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM param) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (_wcsicmp(name, L"Static") == 0) {
        std::wstring text = WindowText(child);
        // A static without text, such as one that only shows an icon, is passed over and the
        // search goes on to the next child.
        if (!text.empty()) {
            *reinterpret_cast<std::wstring*>(param) = text;
            return FALSE;
        }
    }
    return TRUE;
}

}  // namespace

HWND FindProcessWindow(DWORD pid, const wchar_t* title, Kind kind) {
    Search search{pid, title, kind, nullptr};
    // The return value is of no use here: EnumWindows also reports FALSE when the callback stops
    // it, which is the case of a match.
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(DWORD pid, const wchar_t* title, Kind kind, DWORD timeoutMs, HANDLE process) {
    const DWORD start = GetTickCount();
    for (;;) {
        // Looking comes before both exits, so a timeout of 0 still makes one search.
        if (HWND window = FindProcessWindow(pid, title, kind)) return window;
        if (process != nullptr && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 0x20, or 32 ms.
        if (GetTickCount() - start >= timeoutMs) return nullptr;
        Sleep(kPollMs);
    }
}

// Returns true at once when there is no such window to begin with, so it does not prove that one
// was ever shown.
bool WaitUntilGone(DWORD pid, const wchar_t* title, Kind kind, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (FindProcessWindow(pid, title, kind) != nullptr) {
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(kPollMs);
    }
    return true;
}

std::wstring WindowText(HWND window) {
    // GetWindowTextW reads only the caption of another process's window; an
    // edit keeps its text itself and gives it on WM_GETTEXT.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length) ||
        length == 0) {
        return std::wstring();
    }
    // The size given with WM_GETTEXT counts the terminating null: a text of 5 characters needs a
    // buffer of 6.
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(),
                             reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG, 2000,
                             &got)) {
        return std::wstring();
    }
    // The text can change between the two messages, and the reported length may exceed what is
    // copied, so the smaller of the two numbers is used.
    return std::wstring(buffer.data(), got < length ? got : length);
}

std::wstring ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? WindowText(control) : std::wstring();
}

std::wstring MessageBoxText(HWND box) {
    std::wstring text = ControlText(box, kMessageBoxText);
    // CollectStatic writes only when it finds text, so the result stays empty if the box has no
    // static with any.
    if (text.empty()) EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&text));
    return text;
}

// HasKind uses a null result to tell that a window is not the Save As dialog.
HWND FileNameBox(HWND saveAs) {
    if (HWND combo = GetDlgItem(saveAs, kFileNameCombo)) return combo;
    return GetDlgItem(saveAs, kFileNameEdit);
}

std::wstring SaveAsFileName(HWND saveAs) {
    HWND box = FileNameBox(saveAs);
    if (box == nullptr) return std::wstring();
    // A ComboBoxEx holds a combo box that holds the edit.
    HWND inner = box;
    // Three levels are enough for ComboBoxEx, combo box and edit; a plain edit is found at the
    // first. If none is an edit, the box itself is asked for its text.
    for (int depth = 0; depth < 3; ++depth) {
        wchar_t name[32] = {};
        GetClassNameW(inner, name, 32);
        if (_wcsicmp(name, L"Edit") == 0) return WindowText(inner);
        HWND child = GetWindow(inner, GW_CHILD);
        if (child == nullptr) break;
        inner = child;
    }
    return WindowText(box);
}

void SetSaveAsFileName(HWND saveAs, const std::wstring& path) {
    if (HWND box = FileNameBox(saveAs))
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
}

void PressButton(HWND dialog, int id) {
    // This is the message a button sends its parent when clicked: id in the low word, notification
    // code in the high word, and the button's handle as the last parameter.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void ClickRadio(HWND dialog, int id) {
    if (HWND button = GetDlgItem(dialog, id)) SendMessageW(button, BM_CLICK, 0, 0);
}

bool IsChecked(HWND dialog, int id) {
    return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void PressEscape(HWND dialog) {
    // Keys are posted because the dialog manager handles Escape in the message loop; a sent
    // message would go straight to the window procedure and bypass it. The last parameter holds
    // repeat count 1 and scan code 1, and for the release also the two top bits that mark a key
    // going up.
    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
}

void PressCloseBox(HWND dialog) { PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

// True means only that Yes was posted, not that the question has closed. False also covers a
// process that ended first.
bool ConfirmOverwrite(DWORD pid, DWORD timeoutMs, HANDLE process) {
    HWND question = WaitForWindow(pid, nullptr, Kind::Question, timeoutMs, process);
    if (question == nullptr) return false;
    PressButton(question, IDYES);
    return true;
}

namespace {

struct Description {
    DWORD pid;
    std::wstring text;
};

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// EnumChildWindows visits nested children too, and they get the same indent as direct ones. A line
// looks like: 1 Button "OK".
BOOL CALLBACK DescribeChild(HWND child, LPARAM param) {
    auto* d = reinterpret_cast<Description*>(param);
    d->text += L"    " + std::to_wstring(GetDlgCtrlID(child)) + L" " + ClassOf(child) + L" \"" +
               WindowText(child) + L"\"" + (IsWindowVisible(child) ? L"" : L" (hidden)") + L"\n";
    return TRUE;
}

BOOL CALLBACK DescribeTop(HWND window, LPARAM param) {
    auto* d = reinterpret_cast<Description*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Unlike MatchWindow, this keeps hidden windows in the list, but children are listed only
    // under visible ones.
    if (owner != d->pid) return TRUE;
    d->text += L"  " + ClassOf(window) + L" \"" + WindowText(window) + L"\"" +
               (IsWindowVisible(window) ? L"" : L" (hidden)") + L"\n";
    if (IsWindowVisible(window)) EnumChildWindows(window, DescribeChild, param);
    return TRUE;
}

}  // namespace

TextLayout LayOutStaticText(HFONT font, const std::wstring& text, int width) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    RECT bounds = {0, 0, width, 0};
    TextLayout layout = {};
    // DT_CALCRECT measures without drawing, and the result is the height of all lines: three lines
    // of 16 pixels give 48.
    layout.height = DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
                              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    layout.lineHeight = metrics.tmHeight;
    // The caller's font must be out of the device context before that is released, or the caller
    // could not properly delete it.
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return layout;
}

std::wstring DescribeProcessWindows(DWORD pid) {
    Description d{pid, L""};
    EnumWindows(DescribeTop, reinterpret_cast<LPARAM>(&d));
    return d.text;
}

void UseUnmanagedWindows(const std::wstring& exeName) {
    HKEY key = nullptr;
    const std::wstring path = orvex_test::WineAppDefaultsKey(exeName) + L"\\X11 Driver";
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    const wchar_t no[] = L"N";
    // The size is in bytes and includes the terminating null, as REG_SZ data should.
    RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(no), sizeof no);
    RegCloseKey(key);
}

void ForgetUnmanagedWindows(const std::wstring& exeName) {
    // Deletes the program's whole key under AppDefaults, not just its X11 Driver part.
    RegDeleteTreeW(HKEY_CURRENT_USER, orvex_test::WineAppDefaultsKey(exeName).c_str());
}

}  // namespace rdcli_driver
