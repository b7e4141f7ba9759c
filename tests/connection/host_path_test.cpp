/*
 * Table-driven checks of how Windows paths to a host file are classified, taken apart or refused,
 * and of how the writer's temporary file names are built and recognised. FormOfPath sorts a path
 * by how it begins, and ResolveHostFilePath returns a verdict. With an Ok verdict, the root,
 * FolderPath and FilePath describe the normalised path; with the other verdicts, badName holds the
 * name at fault, if there is one. TemporaryFileName and IsTemporaryFileOf are two directions of
 * one format, so a change to one must be matched in the other.
 */
#include "host_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using orvex::HostFilePath;
using orvex::PathForm;
using Verdict = HostFilePath::Verdict;
using orvex_test::Narrow;

TEST(HostPathForm, AsWindowsTellsThemApart) {
    const struct {
        const wchar_t* path;
        PathForm form;
        // True when the path means the same place whatever the current directory or drive. "Z:sub"
        // has a drive letter but still depends on that drive's current directory, and
        // "%ProgramData%" is plain text here, so both are false.
        bool full;
    } cases[] = {
        {L"", PathForm::Relative, false},
        {L"host.xml", PathForm::Relative, false},
        {L"rel\\sub\\host.xml", PathForm::Relative, false},
        {L".\\host.xml", PathForm::Relative, false},
        {L"%ProgramData%\\Orvex\\host.xml", PathForm::Relative, false},
        {L"Z:sub\\host.xml", PathForm::DriveRelative, false},
        {L"Z:", PathForm::DriveRelative, false},
        {L"\\sub\\host.xml", PathForm::Rooted, false},
        {L"/sub/host.xml", PathForm::Rooted, false},
        {L"\\??\\C:\\host.xml", PathForm::Rooted, false},
        {L"C:\\host.xml", PathForm::DriveAbsolute, true},
        {L"c:/sub/host.xml", PathForm::DriveAbsolute, true},
        {L"\\\\server\\share\\host.xml", PathForm::Unc, true},
        {L"//server/share/host.xml", PathForm::Unc, true},
        {L"\\\\.server\\share\\host.xml", PathForm::Unc, true},
        {L"\\\\.\\C:\\host.xml", PathForm::Device, true},
        {L"//./C:/host.xml", PathForm::Device, true},
        {L"//?/C:/host.xml", PathForm::Device, true},
        {L"\\\\?/C:\\host.xml", PathForm::Device, true},
        {L"\\\\?\\C:\\host.xml", PathForm::Literal, true},
        {L"\\\\?\\UNC\\server\\share\\host.xml", PathForm::Literal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(orvex::FormOfPath(c.path), c.form);
        // Takes the form just computed rather than c.form, so a wrong classification can fail here
        // as well.
        EXPECT_EQ(orvex::IsFullPathForm(orvex::FormOfPath(c.path)), c.full);
    }
}

// Where the climb through the folders stops, the folders it makes and the
// file it writes, as Windows resolves each path.
TEST(HostPathResolve, RootFoldersAndFile) {
    const struct {
        const wchar_t* path;
        const wchar_t* root;
        // Full paths from the outermost folder inwards, without the root and the file. Dot
        // segments are settled first: "C:\a\..\b\host.xml" lists only "C:\b", so "a" would not be
        // made. Empty when the file sits directly in the root.
        std::vector<std::wstring> folders;
        const wchar_t* file;
    } cases[] = {
        {L"C:\\host.xml", L"C:\\", {}, L"C:\\host.xml"},
        {L"C:\\ProgramData\\Orvex\\Orvex Server\\host.xml",
         L"C:\\",
         {L"C:\\ProgramData", L"C:\\ProgramData\\Orvex", L"C:\\ProgramData\\Orvex\\Orvex Server"},
         L"C:\\ProgramData\\Orvex\\Orvex Server\\host.xml"},
        {L"c:/a//b/./host.xml", L"c:\\", {L"c:\\a", L"c:\\a\\b"}, L"c:\\a\\b\\host.xml"},
        {L"C:\\a\\..\\b\\host.xml", L"C:\\", {L"C:\\b"}, L"C:\\b\\host.xml"},
        {L"C:\\..\\..\\host.xml", L"C:\\", {}, L"C:\\host.xml"},
        {L"C:\\a\\...b\\host.xml", L"C:\\", {L"C:\\a", L"C:\\a\\...b"}, L"C:\\a\\...b\\host.xml"},
        {L"\\\\server\\share\\host.xml",
         L"\\\\server\\share\\",
         {},
         L"\\\\server\\share\\host.xml"},
        {L"\\\\server\\share\\..\\d\\host.xml",
         L"\\\\server\\share\\",
         {L"\\\\server\\share\\d"},
         L"\\\\server\\share\\d\\host.xml"},
        {L"//server/share/d/host.xml",
         L"\\\\server\\share\\",
         {L"\\\\server\\share\\d"},
         L"\\\\server\\share\\d\\host.xml"},
        {L"\\\\?\\Q:\\host.xml", L"\\\\?\\Q:\\", {}, L"\\\\?\\Q:\\host.xml"},
        {L"\\\\?\\Q:\\new\\host.xml",
         L"\\\\?\\Q:\\",
         {L"\\\\?\\Q:\\new"},
         L"\\\\?\\Q:\\new\\host.xml"},
        {L"\\\\.\\Q:\\new2\\host.xml",
         L"\\\\.\\Q:\\",
         {L"\\\\.\\Q:\\new2"},
         L"\\\\.\\Q:\\new2\\host.xml"},
        {L"\\\\.\\Q:\\a\\..\\host.xml", L"\\\\.\\Q:\\", {}, L"\\\\.\\Q:\\host.xml"},
        {L"//?/Q:/a/host.xml", L"\\\\?\\Q:\\", {L"\\\\?\\Q:\\a"}, L"\\\\?\\Q:\\a\\host.xml"},
        {L"\\\\?\\UNC\\server\\share\\d\\host.xml",
         L"\\\\?\\UNC\\server\\share\\",
         {L"\\\\?\\UNC\\server\\share\\d"},
         L"\\\\?\\UNC\\server\\share\\d\\host.xml"},
        {L"\\\\?\\unc\\server\\share\\host.xml",
         L"\\\\?\\unc\\server\\share\\",
         {},
         L"\\\\?\\unc\\server\\share\\host.xml"},
        {L"\\\\.\\UNC\\server\\share\\host.xml",
         L"\\\\.\\UNC\\server\\share\\",
         {},
         L"\\\\.\\UNC\\server\\share\\host.xml"},
        {L"\\\\?\\Volume{0a1b}\\d\\host.xml",
         L"\\\\?\\Volume{0a1b}\\",
         {L"\\\\?\\Volume{0a1b}\\d"},
         L"\\\\?\\Volume{0a1b}\\d\\host.xml"},
        // Windows keeps the names of a \\?\ path as written.
        {L"\\\\?\\Q:\\sp \\dot.\\host.xml",
         L"\\\\?\\Q:\\",
         {L"\\\\?\\Q:\\sp ", L"\\\\?\\Q:\\sp \\dot."},
         L"\\\\?\\Q:\\sp \\dot.\\host.xml"},
        {L"\\\\?\\Q:\\a/b\\host.xml",
         L"\\\\?\\Q:\\",
         {L"\\\\?\\Q:\\a/b"},
         L"\\\\?\\Q:\\a/b\\host.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        HostFilePath host = orvex::ResolveHostFilePath(c.path);
        // Stops the whole test at the first row that is not Ok, since the parts compared below
        // describe a path only with that verdict.
        ASSERT_EQ(host.verdict, Verdict::Ok);
        EXPECT_EQ(host.root, c.root);
        std::vector<std::wstring> climb;
        // FolderPath counts from 1: 1 gives the outermost folder and folders.size() the one that
        // holds the file. Starting at 0 would shift the list by one.
        for (size_t i = 1; i <= host.folders.size(); ++i) climb.push_back(host.FolderPath(i));
        // Comparing whole vectors checks order and number too, so an expected {} means that no
        // folder may be reported.
        EXPECT_EQ(climb, c.folders);
        EXPECT_EQ(host.FilePath(), c.file);
    }
}

// The same ".." can pass or fail by form. "\\.\Q:\a\..\host.xml" resolves, but
// "\\.\Q:\..\host.xml" is refused because the ".." would remove the drive itself. Under "\\?\"
// even a harmless ".." is refused, since Windows would take it as a literal name.
TEST(HostPathResolve, RefusedPaths) {
    const struct {
        const wchar_t* path;
        Verdict verdict;
        // The single offending name, not the path. Empty does not prove that no name was at fault:
        // "\\?\Q:\a\\host.xml" is refused for the empty name between two backslashes, so the
        // verdict has to be read first.
        const wchar_t* badName;
    } cases[] = {
        {L"", Verdict::Empty, L""},
        {L"rel\\sub\\host.xml", Verdict::NotFull, L""},
        {L"Z:sub\\host.xml", Verdict::NotFull, L""},
        {L"\\sub\\host.xml", Verdict::NotFull, L""},
        {L"%ProgramData%\\Orvex\\Orvex Server\\host.xml", Verdict::NotFull, L""},
        // Names a folder, or nothing beyond a root.
        {L"Q:\\newdir\\", Verdict::NoFileName, L""},
        {L"Q:\\newdir/", Verdict::NoFileName, L""},
        {L"Q:\\", Verdict::NoFileName, L""},
        {L"Q:\\dir\\.", Verdict::NoFileName, L""},
        {L"Q:\\dir\\..", Verdict::NoFileName, L""},
        {L"\\\\server\\share", Verdict::NoFileName, L""},
        {L"\\\\server\\share\\", Verdict::NoFileName, L""},
        {L"\\\\server", Verdict::NoFileName, L""},
        {L"\\\\server\\\\share\\host.xml", Verdict::NoFileName, L""},
        {L"\\\\?\\Q:", Verdict::NoFileName, L""},
        {L"\\\\?\\Q:\\", Verdict::NoFileName, L""},
        {L"\\\\?\\", Verdict::NoFileName, L""},
        {L"\\\\.", Verdict::NoFileName, L""},
        {L"\\\\?\\UNC\\server", Verdict::NoFileName, L""},
        // Names whose last space or dot Windows would drop.
        {L"Q:\\sp \\host.xml", Verdict::DroppedEnding, L"sp "},
        {L"Q:\\dot.\\host.xml", Verdict::DroppedEnding, L"dot."},
        {L"Q:\\a\\b\\host.xml.", Verdict::DroppedEnding, L"host.xml."},
        {L"Q:\\a\\host.xml ", Verdict::DroppedEnding, L"host.xml "},
        {L"Q:\\...\\host.xml", Verdict::DroppedEnding, L"..."},
        {L"\\\\server\\share\\d \\host.xml", Verdict::DroppedEnding, L"d "},
        {L"\\\\.\\Q:\\new. \\host.xml", Verdict::DroppedEnding, L"new. "},
        // Names Windows does not take as written.
        {L"Q:\\dir\\host.xml:stream", Verdict::UnusableName, L"host.xml:stream"},
        {L"\\\\?\\Q:\\a\\..\\host.xml", Verdict::UnusableName, L".."},
        {L"\\\\?\\Q:\\.\\host.xml", Verdict::UnusableName, L"."},
        {L"\\\\?\\Q:\\a\\\\host.xml", Verdict::UnusableName, L""},
        {L"\\\\.\\Q:\\..\\host.xml", Verdict::UnusableName, L".."},
        {L"\\\\.\\UNC\\server\\share\\..\\host.xml", Verdict::UnusableName, L".."},
        {L"\\\\.\\..\\host.xml", Verdict::UnusableName, L".."},
        {L"\\\\server\\..\\host.xml", Verdict::UnusableName, L".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        HostFilePath host = orvex::ResolveHostFilePath(c.path);
        EXPECT_EQ(host.verdict, c.verdict);
        EXPECT_EQ(host.badName, c.badName);
    }
}

TEST(HostPathTemporary, NamesOfTheWritersTemporaryFiles) {
    EXPECT_EQ(orvex::TemporaryFileName(L"host.xml", 4242), L"host.xml.4242.tmp");
    // The largest 32-bit id must print as unsigned decimal, not as -1.
    EXPECT_EQ(orvex::TemporaryFileName(L"host.xml", 0xFFFFFFFFu), L"host.xml.4294967295.tmp");
    const struct {
        const wchar_t* name;
        // Letter case is ignored in both the name and the ending, but the number must be spelled
        // just as TemporaryFileName writes it: "0" passes, "04242" fails for its leading zero, and
        // 4294967296 fails because it is one more than 32 bits hold.
        bool ofHostFile;
        uint32_t pid;
    } cases[] = {
        {L"host.xml.4242.tmp", true, 4242},
        {L"HOST.XML.36.TMP", true, 36},
        {L"host.xml.0.tmp", true, 0},
        {L"host.xml.4294967295.tmp", true, 0xFFFFFFFFu},
        {L"host.xml.4294967296.tmp", false, 0},
        {L"host.xml.04242.tmp", false, 0},
        {L"host.xml.-1.tmp", false, 0},
        {L"host.xml.12a.tmp", false, 0},
        {L"host.xml..tmp", false, 0},
        {L"host.xml.tmp", false, 0},
        {L"host.xml.42.tmp.bak", false, 0},
        {L"other.xml.42.tmp", false, 0},
        {L"xhost.xml.42.tmp", false, 0},
        {L"host.xml.42.txt", false, 0},
        {L"host.xml", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        // A marker that no row expects as an id, set afresh for each row, so that a write to pid
        // on a refused name shows up.
        uint32_t pid = 7;
        EXPECT_EQ(orvex::IsTemporaryFileOf(c.name, L"host.xml", &pid), c.ofHostFile);
        // For refused names the table's 0 is not used: pid must still be 7, which means the
        // caller's variable is left untouched.
        EXPECT_EQ(pid, c.ofHostFile ? c.pid : 7u);
    }
}

}  // namespace
