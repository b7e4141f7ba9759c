// The "Open Document?" prompt shown in this process: its template, the
// controls as the dialog manager made them, and its answers.
#include "open_file_dlg.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialog_driver.h"
#include "document_line_check.h"

namespace {

namespace drv = rdcli_driver;

// Both the resource test and the window test read this table. The first compares every field with
// the bytes of the template; the second scales x, y, cx and cy with MapDialogRect before
// comparing, because they are dialog units and not pixels.
struct ItemSpec {
    int id;
    const wchar_t* className;
    DWORD style;  // without WS_CHILD | WS_VISIBLE
    short x, y, cx, cy;
    const wchar_t* text;
};

// The layout of template 129, in tab order.
const ItemSpec kItems[] = {
    {IDOK, L"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 136, 80, 50, 14, L"Yes"},
    {IDCANCEL, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 191, 80, 50, 14, L"No"},
    {1003, L"STATIC", SS_LEFT | SS_NOPREFIX | WS_GROUP, 7, 19, 234, 13,
     L"Do you wish to open this file now?"},
    {1004, L"BUTTON", BS_GROUPBOX, 7, 30, 220, 44, L"For future downloaded documents:"},
    {1001, L"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 9, 41, 165, 10,
     L"Always ask if the document should be opened."},
    {1000, L"BUTTON", BS_AUTORADIOBUTTON, 9, 51, 161, 10,
     L"Never ask if the document should be opened."},
    {1002, L"BUTTON", BS_AUTORADIOBUTTON, 9, 61, 153, 10,
     L"Always open the document without asking."},
    {1005, L"STATIC", SS_LEFT | SS_NOPREFIX | WS_GROUP, 7, 7, 234, 13,
     L"FileName.ext has been downloaded..."},
};

// Reads a DLGTEMPLATEEX resource.
class TemplateReader {
  public:
    // The reader holds a bare pointer and knows no length, so calls must follow the order in which
    // the fields lie in the resource. A field left out or read twice shifts everything that is
    // read after it.
    explicit TemplateReader(const BYTE* data) : p_(data) {}
    WORD Word() {
        WORD w;
        // memcpy reads the value wherever p_ stands, without asking for the alignment that a
        // dereferenced WORD pointer would need.
        memcpy(&w, p_, 2);
        p_ += 2;
        return w;
    }
    DWORD Dword() {
        DWORD d;
        memcpy(&d, p_, 4);
        p_ += 4;
        return d;
    }
    BYTE Byte() { return *p_++; }
    // Reads units up to the closing zero and consumes the zero too, which leaves p_ at the next
    // field. An empty string is one zero word and moves the reader by two bytes.
    std::wstring String() {
        std::wstring s;
        for (WORD c = Word(); c != 0; c = Word()) s.push_back(static_cast<wchar_t>(c));
        return s;
    }
    // A string or an ordinal (as "#n", with the dialog classes by name).
    std::wstring StringOrOrdinal() {
        // The word is looked at without moving on. 0xFFFF says that an ordinal follows; anything
        // else is already the first character of a string, or its closing zero, and must still be
        // in place when String() reads it.
        WORD first;
        memcpy(&first, p_, 2);
        if (first == 0xFFFF) {
            Word();
            WORD ordinal = Word();
            // 0x80 and 0x82 are the system's class ordinals for buttons and static texts. Another
            // class, say 0x81, comes out as "#129" and so fails the comparison with a class name.
            if (ordinal == 0x80) return L"BUTTON";
            if (ordinal == 0x82) return L"STATIC";
            return L"#" + std::to_wstring(ordinal);
        }
        return String();
    }
    // Each item record starts on a DWORD boundary. The distance is counted from the start of the
    // resource: at offset 90 the reader moves on to 92, and at offset 92 it stays.
    void AlignDword(const BYTE* base) {
        while ((p_ - base) % 4 != 0) ++p_;
    }
    const BYTE* Position() const { return p_; }
    void Skip(size_t n) { p_ += n; }

  private:
    const BYTE* p_;
};

// The system may report a class as "Button" where the table says "BUTTON". Class names do not
// depend on case, so the found name is brought to capitals before it is compared.
std::wstring Upper(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towupper(c));
    return s;
}

TEST(PromptTemplate, IsLaidOutAsDesigned) {
    // A null module means the running executable, so the dialog must be linked into this test
    // program. The type is given as a number because RT_DIALOG is narrow or wide depending on
    // UNICODE, while FindResourceW takes the wide form.
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_OPEN_DOCUMENT),
                                   MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    ASSERT_NE(nullptr, resource);
    const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
    ASSERT_NE(nullptr, base);
    TemplateReader r(base);
    // EXPECT_EQ evaluates its argument once, so the read inside it advances by one field whether
    // or not the values agree. One wrong field therefore does not disturb the checks of the next
    // ones.
    EXPECT_EQ(1, r.Word());       // version
    EXPECT_EQ(0xFFFF, r.Word());  // extended template
    r.Dword();                    // help id
    EXPECT_EQ(0u, r.Dword()) << "no extended style";
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT |
                                 DS_FIXEDSYS),
              r.Dword());
    const WORD count = r.Word();
    // Fatal, unlike the checks around it: the loop below reads one record for each entry of
    // kItems, and a template with fewer items would send the reader past its end.
    ASSERT_EQ(std::size(kItems), count);
    EXPECT_EQ(0, static_cast<short>(r.Word()));
    EXPECT_EQ(0, static_cast<short>(r.Word()));
    EXPECT_EQ(248, static_cast<short>(r.Word()));
    EXPECT_EQ(101, static_cast<short>(r.Word()));
    EXPECT_EQ(L"", r.StringOrOrdinal());  // menu
    EXPECT_EQ(L"", r.StringOrOrdinal());  // class
    EXPECT_EQ(L"Open Document?", r.String());
    // Size, weight, italic, character set and face name are in the header because the style has
    // DS_SETFONT. Without that flag the title would be the header's last field.
    EXPECT_EQ(8, r.Word());
    EXPECT_EQ(400, r.Word());
    EXPECT_EQ(0, r.Byte());  // not italic
    EXPECT_EQ(1, r.Byte());  // character set
    EXPECT_EQ(L"MS Shell Dlg", r.String());

    for (const ItemSpec& item : kItems) {
        SCOPED_TRACE(item.id);
        r.AlignDword(base);
        r.Dword();  // help id
        EXPECT_EQ(0u, r.Dword());
        EXPECT_EQ(WS_CHILD | WS_VISIBLE | item.style, r.Dword());
        EXPECT_EQ(item.x, static_cast<short>(r.Word()));
        EXPECT_EQ(item.y, static_cast<short>(r.Word()));
        EXPECT_EQ(item.cx, static_cast<short>(r.Word()));
        EXPECT_EQ(item.cy, static_cast<short>(r.Word()));
        EXPECT_EQ(static_cast<DWORD>(item.id), r.Dword());
        EXPECT_EQ(item.className, Upper(r.StringOrOrdinal()));
        EXPECT_EQ(item.text, r.StringOrOrdinal());
        // An item ends with the byte count of its creation data. Word() has already moved p_
        // behind the count when Skip adds to it, so a count of 0 leaves the reader at the end of
        // the record.
        r.Skip(r.Word());
    }
}

// Shows `prompt` on this thread while `drive` runs on another with the
// prompt's window; a driver that finds no prompt still ends the dialog.
INT_PTR ShowAndDrive(COpenFileDlg& prompt, std::function<void(HWND)> drive) {
    // DoModal holds this thread until the dialog ends, so the window is found and operated from a
    // second one. The lambda refers to `drive` by reference, which the join below keeps valid for
    // as long as the thread runs.
    std::thread driver([&drive] {
        HWND window =
            drv::WaitForWindow(GetCurrentProcessId(), drv::kPromptTitle, drv::Kind::Prompt, 10000);
        if (window == nullptr) {
            ADD_FAILURE() << "the prompt did not appear";
            return;
        }
        drive(window);
    });
    INT_PTR result = prompt.DoModal();
    driver.join();
    return result;
}

// A control without a font of its own answers WM_GETFONT with null. That, like a font that cannot
// be read, gives -1, which equals neither FW_NORMAL (400) nor FW_BOLD (700), so the comparison
// fails.
int FontWeight(HWND control) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW logFont = {};
    if (font == nullptr || GetObjectW(font, sizeof logFont, &logFont) == 0) return -1;
    return logFont.lfWeight;
}

TEST(Prompt, ShowsTheTemplateCentredWithBoldTextLines) {
    COpenFileDlg prompt;
    prompt.SetChoice(1);
    prompt.SetMessageText(L"report.doc has been downloaded...");
    INT_PTR result = ShowAndDrive(prompt, [](HWND dialog) {
        EXPECT_EQ(L"Open Document?", drv::WindowText(dialog));
        for (const ItemSpec& item : kItems) {
            SCOPED_TRACE(item.id);
            HWND control = GetDlgItem(dialog, item.id);
            ASSERT_NE(nullptr, control);
            wchar_t className[64] = {};
            GetClassNameW(control, className, 64);
            EXPECT_EQ(item.className, Upper(className));
            const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
            EXPECT_TRUE(style & WS_CHILD);
            EXPECT_TRUE(IsWindowVisible(control));
            // The dialog manager moves the default-button style between Yes
            // and No with the focus; every other control keeps its type.
            const DWORD typeMask =
                wcscmp(item.className, L"STATIC") == 0 ? SS_TYPEMASK : BS_TYPEMASK;
            if (item.id != IDOK && item.id != IDCANCEL) {
                EXPECT_EQ(item.style & typeMask, style & typeMask) << std::hex << style;
            }
            EXPECT_EQ(item.style & WS_GROUP, style & WS_GROUP);
            // A checked radio button makes itself a tab stop.
            if (item.id < 1000 || item.id > 1002) {
                EXPECT_EQ(item.style & WS_TABSTOP, style & WS_TABSTOP);
            }

            // MapDialogRect scales with the dialog's own font, so the expected pixels hold for
            // whatever font is in use. For the Yes button the rectangle starts as 136, 80, 186, 94
            // in dialog units.
            RECT expected = {item.x, item.y, item.x + item.cx, item.y + item.cy};
            ASSERT_TRUE(MapDialogRect(dialog, &expected));
            RECT actual = {};
            GetWindowRect(control, &actual);
            // GetWindowRect answers in screen coordinates. Both corners are mapped to the dialog's
            // client area, where the expected rectangle lies; the tolerance of one pixel below
            // leaves room for rounding.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&actual), 2);
            EXPECT_NEAR(expected.left, actual.left, 1);
            EXPECT_NEAR(expected.top, actual.top, 1);
            EXPECT_NEAR(expected.right, actual.right, 1);
            EXPECT_NEAR(expected.bottom, actual.bottom, 1);

            // The template asks for weight 400 for the whole dialog, so the bold font of these two
            // lines can only have been set by the dialog's code when it was created.
            const bool bold = item.id == 1003 || item.id == 1005;
            EXPECT_EQ(bold ? FW_BOLD : FW_NORMAL, FontWeight(control));
            const std::wstring text =
                item.id == 1005 ? L"report.doc has been downloaded..." : item.text;
            EXPECT_EQ(text, drv::WindowText(control));
        }
        // A choice is the id of its button less 1000, although the buttons stand in another order
        // on the screen: 1 checks 1001, which comes first in the template.
        EXPECT_TRUE(drv::IsChecked(dialog, 1001));
        EXPECT_FALSE(drv::IsChecked(dialog, 1000));
        EXPECT_FALSE(drv::IsChecked(dialog, 1002));

        // The dialog's client area is the template's size, centred on the desktop.
        RECT size = {0, 0, 248, 101};
        MapDialogRect(dialog, &size);
        RECT client = {};
        GetClientRect(dialog, &client);
        EXPECT_EQ(size.right, client.right);
        EXPECT_EQ(size.bottom, client.bottom);
        RECT desktop = {};
        RECT window = {};
        GetWindowRect(GetDesktopWindow(), &desktop);
        GetWindowRect(dialog, &window);
        // Centred means half of what the window leaves free: on a desktop 1024 pixels wide, a
        // prompt of 400 has its left edge at 312. Rounding may move it by one.
        EXPECT_NEAR((desktop.right - (window.right - window.left)) / 2, window.left, 1);
        EXPECT_NEAR((desktop.bottom - (window.bottom - window.top)) / 2, window.top, 1);
        drv::PressButton(dialog, IDOK);
    });
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(1u, prompt.GetChoice());
}

enum class Answer { Yes, No, Escape, CloseBox };

// `choice` is what GetChoice() gives once the dialog has closed. Yes takes the value of the
// checked button; the other three answers keep the initial value, so 1 with button 1000 clicked
// and then No stays 1. A value without a button, such as 5, checks none and survives Yes.
struct AnswerCase {
    const char* name;
    DWORD initialChoice;
    bool hide;
    int radio;  // clicked before answering; 0 for none
    Answer answer;
    INT_PTR result;
    DWORD choice;
};

TEST(Prompt, AnswersAndTheChoiceTheyLeave) {
    const AnswerCase cases[] = {
        {"yes keeps always ask", 1, false, 0, Answer::Yes, IDOK, 1},
        {"never ask then yes", 1, false, 1000, Answer::Yes, IDOK, 0},
        {"always open then yes", 1, false, 1002, Answer::Yes, IDOK, 2},
        {"never ask then no", 1, false, 1000, Answer::No, IDCANCEL, 1},
        {"always open then escape", 1, false, 1002, Answer::Escape, IDCANCEL, 1},
        {"close box", 1, false, 1000, Answer::CloseBox, IDCANCEL, 1},
        {"hidden group, yes reads the hidden buttons", 1, true, 0, Answer::Yes, IDOK, 1},
        {"hidden group, the caller's other choice", 2, true, 0, Answer::Yes, IDOK, 2},
        {"no button selected keeps the choice", 5, false, 0, Answer::Yes, IDOK, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COpenFileDlg prompt;
        prompt.SetChoice(c.initialChoice);
        prompt.SetHideChoices(c.hide);
        INT_PTR result = ShowAndDrive(prompt, [&c](HWND dialog) {
            for (int id : {1004, 1001, 1000, 1002}) {
                EXPECT_EQ(!c.hide, IsWindowVisible(GetDlgItem(dialog, id)) != FALSE) << id;
            }
            for (int id : {IDOK, IDCANCEL, 1003, 1005}) {
                EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
            }
            // Neither a name nor a message is set here, so the line shows the dialog's own default
            // and not the text that stands in the template.
            EXPECT_EQ(L"The requested file has been downloaded", drv::ControlText(dialog, 1005));
            if (c.radio != 0) {
                drv::ClickRadio(dialog, c.radio);
                EXPECT_TRUE(drv::IsChecked(dialog, c.radio));
                // An automatic radio button clears the others of its group. The group starts at
                // 1001, which has WS_GROUP, and ends before 1005, the next control in the template
                // that has it.
                for (int other : {1000, 1001, 1002}) {
                    if (other != c.radio) {
                        EXPECT_FALSE(drv::IsChecked(dialog, other)) << other;
                    }
                }
            }
            switch (c.answer) {
                case Answer::Yes:
                    drv::PressButton(dialog, IDOK);
                    break;
                case Answer::No:
                    drv::PressButton(dialog, IDCANCEL);
                    break;
                case Answer::Escape:
                    drv::PressEscape(dialog);
                    break;
                case Answer::CloseBox:
                    drv::PressCloseBox(dialog);
                    break;
            }
        });
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.choice, prompt.GetChoice());
    }
}

TEST(Prompt, ShowsTheDocumentsNameOnOneLineWithItsType) {
    const std::wstring suffix = L" has been downloaded...";
    const std::wstring ninety =
        L"Quarterly_statement_of_accounts_for_the_northern_region_"
        L"branch_offices_2024_signed.pdf.exe";
    ASSERT_EQ(90u, ninety.size());
    const std::wstring wide = std::wstring(40, L'\u8a08') + L".pdf.exe";
    const struct {
        const char* name;
        std::wstring document;
        std::wstring whole;  // the line with the whole name
    } cases[] = {
        {"short", L"report.doc", L"report.doc has been downloaded..."},
        {"override", L"Invoice_2024_\u202efdp.exe", L"Invoice_2024_<U+202E>fdp.exe" + suffix},
        {"ninety characters", ninety, ninety + suffix},
        {"wide characters", wide, wide + suffix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COpenFileDlg prompt;
        prompt.SetDocumentName(c.document);
        // Only the control's text is shortened or marked. The stored message keeps the name as
        // given, with a direction control still in it, and is checked before the dialog exists.
        EXPECT_EQ(c.document + suffix, prompt.GetMessageText()) << "the text itself is whole";
        ShowAndDrive(prompt, [&](HWND dialog) {
            HWND control = GetDlgItem(dialog, 1005);
            EXPECT_EQ(FW_BOLD, FontWeight(control)) << "measured in the bold font";
            RECT client = {};
            GetClientRect(control, &client);
            // The prompt belongs to this process, so the font handle it returns can be used here
            // to measure the text against the width of the control.
            HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
            rdcli_test::ExpectDocumentLine(font, client.right, c.document, c.whole,
                                           drv::WindowText(control));
            drv::PressButton(dialog, IDCANCEL);
        });
    }
}

}  // namespace
