/*
 * Tests the decisions made at program start, as plain functions without a process being launched.
 * The command line is copied through an allocator passed in, so a failed allocation can be forced;
 * the copy is then classified as install, connect or pass-through. The last tests check the text
 * of the commands built for an installer.
 */
#include "orvex_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "install.h"

namespace {

// Has the signature of calloc, so it can take its place in CopyCommandLine.
void* FailingAllocate(size_t, size_t) { return nullptr; }

TEST(CommandLineCopy, ExitCodes) {
    wchar_t* copy = nullptr;
    // The length leaves out the terminator, which the copy gets in addition. The caller frees the
    // copy.
    EXPECT_EQ(orvex::CopyCommandLine(L"abc", 3, std::calloc, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, L"abc");
    std::free(copy);

    copy = nullptr;
    EXPECT_EQ(orvex::CopyCommandLine(L"", 0, std::calloc, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], L'\0');
    std::free(copy);

    // 2n + 2 must fit in 32 bits; the text is not read when it does not.
    wchar_t* untouched = reinterpret_cast<wchar_t*>(1);
    // Twice 0x7FFFFFFF plus 2 is 0x100000000, one too many for 32 bits. With 0x7FFFFFFE the sum is
    // 0xFFFFFFFE, so the size check passes and the allocator's failure is reported instead.
    EXPECT_EQ(orvex::CopyCommandLine(nullptr, 0x7FFFFFFF, std::calloc, &untouched),
              orvex::kExitLineTooLong);
    // A marker value that is never dereferenced; it shows that a failure leaves the output pointer
    // as it was.
    EXPECT_EQ(untouched, reinterpret_cast<wchar_t*>(1));
    EXPECT_EQ(orvex::CopyCommandLine(nullptr, 0x7FFFFFFE, FailingAllocate, &untouched),
              orvex::kExitNoMemory);
    EXPECT_EQ(orvex::CopyCommandLine(L"abc", 3, FailingAllocate, &untouched), orvex::kExitNoMemory);
}

// Install wins over connect in either order, and the switches are matched by case. Input from a
// browser is passed through whatever switches it holds.
TEST(ModeChoice, Table) {
    using orvex::Mode;
    const struct {
        const wchar_t* line;
        bool fromBrowser;
        Mode expected;
    } cases[] = {
        {L"-installhost -connecthost", false, Mode::Install},
        {L"-connecthost -installhost", false, Mode::Install},
        {L"-connecthost", false, Mode::Connect},
        {L"-server x -user y", false, Mode::PassThrough},
        {L"-INSTALLHOST", false, Mode::PassThrough},
        {L"", false, Mode::PassThrough},
        // A browser message neither installs nor records the host.
        {L"-installhost -installpath C:\\x.exe", true, Mode::PassThrough},
        {L"-installhost -connecthost", true, Mode::PassThrough},
        {L"-connecthost -hostid ATTACKER", true, Mode::PassThrough},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fromBrowser ? "browser: " : "") << c.line);
        EXPECT_EQ(orvex::ChooseMode(UTL_String(c.line), c.fromBrowser), c.expected);
    }
}

TEST(Installer, CommandLineAppendsTheSilentSwitches) {
    const struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\setup.exe", L"C:\\setup.exe /s /v\"/qn\""},
        {L"C:\\Program Files\\s.exe", L"C:\\Program Files\\s.exe /s /v\"/qn\""},  // not quoted
        {L"", L" /s /v\"/qn\""},
    };
    for (const auto& c : cases) {
        UTL_String line = orvex::InstallerCommandLine(UTL_String(c.path));
        EXPECT_STREQ(line.getWide(), c.expected);
    }
    // The command is the text between the quotes, without the switch before it.
    EXPECT_STREQ(orvex::RunOnceCommand(UTL_String(L"-runonce \"C:\\v.exe /a\"")).getWide(),
                 L"C:\\v.exe /a");
}

}  // namespace
