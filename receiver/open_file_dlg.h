// The modal "Open Document?" prompt (dialog template 129) on a minimal dialog
// base that routes window messages through a table of handlers.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "unique_resource.h"

// Only one CBaseDialog may exist at a time: the dialog procedure finds its
// object through a program-wide pointer.
class CBaseDialog {
  public:
    using Handler = std::function<void(HWND window, WPARAM wParam, LPARAM lParam)>;

    CBaseDialog();
    virtual ~CBaseDialog();
    CBaseDialog(const CBaseDialog&) = delete;
    CBaseDialog& operator=(const CBaseDialog&) = delete;

    // DialogBoxParamW on the program's own module; its result (-1 when the
    // dialog could not be made).
    INT_PTR DoModal();

    // Records the dialog window, then calls the handler of the message and
    // answers TRUE, or FALSE (default processing) when there is none. An
    // exception from a handler ends the dialog with IDCANCEL: it never
    // crosses the dialog manager.
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    // Called once DialogBoxParamW has returned.
    virtual void OnEnded() {}

    std::map<UINT, Handler> messageTable_;
    UINT templateId_ = 0;
    HWND parent_ = nullptr;

    static CBaseDialog* current_;
    static HWND window_;
};

// What the prompt's first line says after the document's name.
extern const wchar_t kDownloadedSuffix[];

// Choice values, as stored in "DocumentAction".
enum DocumentAction : DWORD { kNeverAsk = 0, kAlwaysAsk = 1, kAlwaysOpen = 2 };

class COpenFileDlg : public CBaseDialog {
  public:
    COpenFileDlg();
    ~COpenFileDlg() override;

    DWORD GetChoice() const { return choice_; }
    void SetChoice(DWORD choice) { choice_ = choice; }
    bool GetHideChoices() const { return hideChoices_; }
    void SetHideChoices(bool hide) { hideChoices_ = hide; }
    const std::wstring& GetMessageText() const { return messageText_; }
    void SetMessageText(const std::wstring& text) {
        messageText_ = text;
        documentName_.clear();
        hasDocumentName_ = false;
    }
    // The message text becomes `name` + " has been downloaded...". On the
    // screen the name is shown as it is: its bidirectional formatting
    // characters as visible marks, and shortened in its middle where the
    // whole line would not fit on one line of the control in its font.
    void SetDocumentName(const std::wstring& name);

    // The radio button of a choice; 0 for a value without one.
    static int ButtonOfChoice(DWORD choice);

  private:
    void OnInitDialog(HWND window);
    // The text of the document line, fitted to the control when it shows a
    // document's name.
    std::wstring DocumentLine(HWND window, HFONT font) const;
    void OnCommand(HWND window, WPARAM wParam);
    void OnEnded() override;

    DWORD choice_ = kAlwaysAsk;
    bool hideChoices_ = false;
    std::wstring messageText_ = L"The requested file has been downloaded";
    std::wstring documentName_;
    bool hasDocumentName_ = false;
    // The bold variant of the dialog font, alive while the dialog is shown.
    win32::UniqueGdiObject boldFont_;
};
