#include "open_file_dlg.h"

#include "prompt_line.h"
#include "resource.h"

const wchar_t kDownloadedSuffix[] = L" has been downloaded...";

CBaseDialog* CBaseDialog::current_ = nullptr;
HWND CBaseDialog::window_ = nullptr;

CBaseDialog::CBaseDialog() { current_ = this; }

CBaseDialog::~CBaseDialog() {
    current_ = nullptr;
    window_ = nullptr;
}

INT_PTR CBaseDialog::DoModal() {
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_),
                                     parent_, DialogProc, 0);
    OnEnded();
    return result;
}

INT_PTR CALLBACK CBaseDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window_ == nullptr) window_ = window;
    if (current_ == nullptr) return FALSE;
    auto entry = current_->messageTable_.find(message);
    if (entry == current_->messageTable_.end()) return FALSE;
    try {
        entry->second(window, wParam, lParam);
    } catch (...) {
        EndDialog(window, IDCANCEL);
    }
    return TRUE;
}

COpenFileDlg::COpenFileDlg() {
    templateId_ = IDD_OPEN_DOCUMENT;
    parent_ = nullptr;
    messageTable_[WM_INITDIALOG] = [this](HWND window, WPARAM, LPARAM) { OnInitDialog(window); };
    messageTable_[WM_COMMAND] = [this](HWND window, WPARAM wParam, LPARAM) {
        OnCommand(window, wParam);
    };
}

COpenFileDlg::~COpenFileDlg() { OnEnded(); }

int COpenFileDlg::ButtonOfChoice(DWORD choice) {
    switch (choice) {
        case kAlwaysAsk:
            return IDC_ALWAYS_ASK;
        case kNeverAsk:
            return IDC_NEVER_ASK;
        case kAlwaysOpen:
            return IDC_ALWAYS_OPEN;
        default:
            return 0;
    }
}

void COpenFileDlg::OnInitDialog(HWND window) {
    if (int button = ButtonOfChoice(choice_)) {
        SendDlgItemMessageW(window, button, BM_SETCHECK, BST_CHECKED, 0);
    }

    RECT desktop = {};
    RECT dialog = {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(window, &dialog);
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    MoveWindow(window, (desktop.right - width) / 2, (desktop.bottom - height) / 2, width, height,
               TRUE);

    HFONT font =
        reinterpret_cast<HFONT>(SendDlgItemMessageW(window, IDC_OPEN_QUESTION, WM_GETFONT, 0, 0));
    LOGFONTW logFont = {};
    if (font != nullptr && GetObjectW(font, sizeof logFont, &logFont) == sizeof logFont) {
        logFont.lfWeight = FW_BOLD;
        boldFont_.reset(CreateFontIndirectW(&logFont));
    }
    HFONT bold = static_cast<HFONT>(boldFont_.get());

    const std::wstring line = DocumentLine(window, bold != nullptr ? bold : font);
    SendDlgItemMessageW(window, IDC_DOCUMENT_LINE, WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(line.c_str()));
    if (bold != nullptr) {
        SendDlgItemMessageW(window, IDC_DOCUMENT_LINE, WM_SETFONT, reinterpret_cast<WPARAM>(bold),
                            TRUE);
        SendDlgItemMessageW(window, IDC_OPEN_QUESTION, WM_SETFONT, reinterpret_cast<WPARAM>(bold),
                            TRUE);
    }

    if (hideChoices_) {
        for (int id : {IDC_FUTURE_GROUP, IDC_ALWAYS_ASK, IDC_NEVER_ASK, IDC_ALWAYS_OPEN}) {
            if (HWND control = GetDlgItem(window, id)) ShowWindow(control, SW_HIDE);
        }
    }
}

void COpenFileDlg::SetDocumentName(const std::wstring& name) {
    messageText_ = name + kDownloadedSuffix;
    documentName_ = name;
    hasDocumentName_ = true;
}

std::wstring COpenFileDlg::DocumentLine(HWND window, HFONT font) const {
    if (!hasDocumentName_) return messageText_;
    HWND control = GetDlgItem(window, IDC_DOCUMENT_LINE);
    RECT client = {};
    win32::WindowDC dc(control);
    if (!dc || !GetClientRect(control, &client))
        return ShownName(documentName_) + kDownloadedSuffix;
    // Measured as the static control draws its text: in the font it is
    // given, at the display's resolution, without prefix characters. The
    // font is selected out and the context given back on every way out,
    // the fitting's exceptions included.
    win32::SelectedObject selected(dc.get(), font);
    auto widthOf = [&dc](const std::wstring& text) {
        RECT bounds = {0, 0, 0, 0};
        DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &bounds,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        return static_cast<int>(bounds.right - bounds.left);
    };
    return FitDocumentLine(documentName_, kDownloadedSuffix, client.right - client.left, widthOf);
}

void COpenFileDlg::OnCommand(HWND window, WPARAM wParam) {
    switch (LOWORD(wParam)) {
        case IDOK: {
            // The hidden buttons still count: with the group hidden the
            // choice is the one selected at start.
            auto checked = [window](int id) {
                return SendDlgItemMessageW(window, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
            };
            if (checked(IDC_ALWAYS_ASK)) {
                choice_ = kAlwaysAsk;
            } else if (checked(IDC_NEVER_ASK)) {
                choice_ = kNeverAsk;
            } else if (checked(IDC_ALWAYS_OPEN)) {
                choice_ = kAlwaysOpen;
            }
            EndDialog(window_ != nullptr ? window_ : window, IDOK);
            break;
        }
        case IDCANCEL:
            EndDialog(window_ != nullptr ? window_ : window, IDCANCEL);
            break;
        default:
            break;
    }
}

void COpenFileDlg::OnEnded() { boldFont_.reset(); }
