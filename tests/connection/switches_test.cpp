/*
 * Pins down how switches are found in a raw command line and how a browser's start is told from
 * other starts. The tests are mostly tables of lines with expected results, and SCOPED_TRACE names
 * the failing row. Value turns the library's string into a std::wstring for the comparisons.
 */
#include "switches.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using orvex::SwitchValue;

// An empty result is mapped to an empty std::wstring without asking for its wide text.
std::wstring Value(const wchar_t* line, const orvex::SwitchWithValue& sw, bool* present = nullptr) {
    UTL_String v = SwitchValue(UTL_String(line), sw, present);
    return v.getLength() == 0 ? std::wstring() : std::wstring(v.getWide());
}

// The value is found by position, not by parsing words. In "-hostid=abc" the switch fills 7
// characters, the next one is skipped whatever it is, and the value starts at index 8. In
// "x-uuidsvalue" the s is the skipped character. -runonce skips two characters, normally a space
// and a quote, and its value runs to the next quote or the end of the line.
TEST(Switches, ValuesStartAtFixedOffsets) {
    const struct {
        const char* name;
        const wchar_t* line;
        const orvex::SwitchWithValue& sw;
        const wchar_t* expected;
        bool present;
    } cases[] = {
        {"host id up to the next space", L"-hostid abc -uuid u1", orvex::kHostIdSwitch, L"abc",
         true},
        {"uuid at the end of the line", L"-hostid abc -uuid u1", orvex::kUuidSwitch, L"u1", true},
        {"line ending in the value", L"x -hostid abc", orvex::kHostIdSwitch, L"abc", true},
        {"line ending in the switch", L"x -hostid", orvex::kHostIdSwitch, L"", true},
        {"switch and separator only", L"x -hostid ", orvex::kHostIdSwitch, L"", true},
        {"any one separator is skipped", L"-hostid=abc", orvex::kHostIdSwitch, L"abc", true},
        {"two spaces give an empty value", L"-hostid  abc", orvex::kHostIdSwitch, L"", true},
        {"absent", L"-connecthost", orvex::kHostIdSwitch, L"", false},
        {"case-sensitive", L"-HOSTID abc", orvex::kHostIdSwitch, L"", false},
        {"first occurrence counts", L"-uuid a -uuid b", orvex::kUuidSwitch, L"a", true},
        {"no word boundary needed", L"x-uuidsvalue", orvex::kUuidSwitch, L"value", true},
        {"installer path", L"-installhost -installpath C:\\setup.exe -hostid h",
         orvex::kInstallPathSwitch, L"C:\\setup.exe", true},
        {"installer path at the end", L"-installpath C:\\dir\\setup.exe", orvex::kInstallPathSwitch,
         L"C:\\dir\\setup.exe", true},
        {"runonce between quotes", L"-runonce \"C:\\a b\\c.exe /x\" -hostid h",
         orvex::kRunOnceSwitch, L"C:\\a b\\c.exe /x", true},
        {"runonce empty quotes", L"-runonce \"\" -hostid h", orvex::kRunOnceSwitch, L"", true},
        {"runonce without closing quote", L"-runonce \"cmd /c x", orvex::kRunOnceSwitch,
         L"cmd /c x", true},
        {"runonce skips any two characters", L"-runonceXYcmd\" y", orvex::kRunOnceSwitch, L"cmd",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails.
        bool present = !c.present;
        EXPECT_EQ(Value(c.line, c.sw, &present), c.expected);
        EXPECT_EQ(present, c.present);
    }
}

// The line has 32713 characters, just under the 32767 that CreateProcessW allows, with the switch
// at its far end.
TEST(Switches, ValuesOfALongLineAreFound) {
    std::wstring line(32700, L'x');
    line += L" -hostid tail";
    EXPECT_EQ(Value(line.c_str(), orvex::kHostIdSwitch), L"tail");
    EXPECT_TRUE(orvex::HasSwitch(UTL_String(line.c_str()), L"-hostid"));
    EXPECT_FALSE(orvex::HasSwitch(UTL_String(line.c_str()), L"-connecthost"));
}

// The first argument must be the whole origin: lower-case scheme, a non-empty id and a closing
// slash with nothing after it. Leading blanks and quotes around it are accepted; an origin later
// in the line is not.
TEST(Switches, OnlyAnOriginAsTheFirstArgumentIsABrowsersStart) {
    const struct {
        const wchar_t* line;
        bool browser;
    } cases[] = {
        {L"chrome-extension://abcdefghijklmnop/", true},
        {L"chrome-extension://abcdefghijklmnop/ --parent-window=0", true},
        {L"  \tchrome-extension://abc/ --parent-window=0", true},
        {L"\"chrome-extension://abc/\" --parent-window=0", true},
        {L"-session x -referrer chrome-extension://abc/page", false},
        {L"x chrome-extension://abc/", false},
        {L"chrome-extension://abc/page", false},
        {L"chrome-extension://abc", false},
        {L"chrome-extension:///", false},
        {L"chrome-extension", false},
        {L"Chrome-Extension://abc/", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(orvex_test::Narrow(c.line));
        EXPECT_EQ(orvex::IsBrowserStart(UTL_String(c.line)), c.browser);
    }
}

}  // namespace
