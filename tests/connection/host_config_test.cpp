/*
 * Checks the host file from the values given to its final bytes, and what happens when it cannot
 * be written. WriteHostConfig makes missing folders, writes a temporary file named after the
 * target with .tmp added, and renames it over the target, trying again if the rename fails. The
 * tests block one of these steps at a time and then look at the old file, the temporary file and
 * the debug output. SampleValues and kSampleFile belong together: a change to one needs the same
 * change in the other.
 */
#include "host_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debug_capture.h"
#include "test_support.h"

namespace {

using orvex_test::FileExists;
using orvex_test::Narrow;
using orvex_test::ReadFileBytes;
using orvex_test::TempDir;
using orvex_test::WriteFileBytes;

// The values differ from one another, so two swapped fields would show in the file. The uuid ends
// in a character outside ASCII to test the encoding: it must appear as the two bytes C3 A9.
orvex::HostConfigValues SampleValues(const std::wstring& path) {
    orvex::HostConfigValues v;
    v.path = UTL_String(path.c_str());
    v.hardwareId = UTL_String("001A2B3C4D5E");
    v.displayName = UTL_String("DESK-7");
    v.key = UTL_String("ovk1-abc");
    v.os = UTL_String("Windows 7 SP1 x64");
    v.cloudServerName = UTL_String("online.example");
    v.cloudServerAddress = UTL_String("proxy.example");
    v.transport = UTL_String("TCP");
    v.port = UTL_String("443");
    v.hostId = UTL_String("h-1");
    v.uuid = UTL_String(L"u\x00e9");
    return v;
}

// The exact bytes expected, with the UTF-8 byte order mark, tabs and bare line feeds. No sample
// value feeds hostaddress, which stays empty, while the cloud server name appears twice, as
// selected and as id.
const char kSampleFile[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<config version=\"1.0\">\n"
    "\t<host>\n"
    "\t\t<hostaddress></hostaddress>\n"
    "\t\t<hardwareid>001A2B3C4D5E</hardwareid>\n"
    "\t\t<displayname>DESK-7</displayname>\n"
    "\t\t<key>ovk1-abc</key>\n"
    "\t\t<os>Windows 7 SP1 x64</os>\n"
    "\t</host>\n"
    "\t<cloudservers selected=\"online.example\">\n"
    "\t\t<cloudserver id=\"online.example\">\n"
    "\t\t\t<smiaddress>proxy.example</smiaddress>\n"
    "\t\t\t<smitransport>TCP</smitransport>\n"
    "\t\t\t<smiport>443</smiport>\n"
    "\t\t\t<hostid>h-1</hostid>\n"
    "\t\t\t<uuid>u\xC3\xA9</uuid>\n"
    "\t\t</cloudserver>\n"
    "\t</cloudservers>\n"
    "</config>\n";

TEST(HostConfig, FileBytes) {
    TempDir dir;
    std::wstring path = dir / L"host.xml";
    ASSERT_TRUE(orvex::WriteHostConfig(SampleValues(path)));
    EXPECT_EQ(ReadFileBytes(path), kSampleFile);
    // The temporary file must have been renamed, not copied and left behind.
    EXPECT_FALSE(FileExists(path + L".tmp"));
}

TEST(HostConfig, EmptyValuesAndEscaping) {
    TempDir dir;
    // Fields that are not set must still give an element with an opening and a closing tag, in the
    // usual place.
    orvex::HostConfigValues v;
    v.path = UTL_String((dir / L"host.xml").c_str());
    v.cloudServerName = UTL_String("a&b");
    v.key = UTL_String("<k>\"'");
    // The document is checked in memory, where it has neither the byte order mark nor the XML
    // declaration that the file starts with.
    XmlNodeRef doc = orvex::BuildHostDocument(v);
    wchar_t* text = doc.serialize(nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::wstring(text),
              L"<config version=\"1.0\">\n\t<host>\n\t\t<hostaddress></hostaddress>\n"
              L"\t\t<hardwareid></hardwareid>\n\t\t<displayname></displayname>\n"
              L"\t\t<key>&lt;k&gt;&quot;&apos;</key>\n\t\t<os></os>\n\t</host>\n"
              L"\t<cloudservers selected=\"a&amp;b\">\n\t\t<cloudserver id=\"a&amp;b\">\n"
              L"\t\t\t<smiaddress></smiaddress>\n\t\t\t<smitransport></smitransport>\n"
              L"\t\t\t<smiport></smiport>\n\t\t\t<hostid></hostid>\n\t\t\t<uuid></uuid>\n"
              L"\t\t</cloudserver>\n\t</cloudservers>\n</config>\n");
    // The serialized text belongs to the caller and comes from malloc.
    std::free(text);
}

TEST(HostConfig, ReplacesAnExistingFileWhole) {
    TempDir dir;
    std::wstring path = dir / L"host.xml";
    // The old file is longer than the new one and holds repeated elements. Writing over it in
    // place would leave some of the 5000 spaces at the end, and merging into it would keep the
    // second host.
    WriteFileBytes(path,
                   "<config><host/><host/><cloudservers><cloudserver/><cloudserver/>"
                   "</cloudservers></config>" +
                       std::string(5000, ' '));
    ASSERT_TRUE(orvex::WriteHostConfig(SampleValues(path)));
    EXPECT_EQ(ReadFileBytes(path), kSampleFile);
}

// Without a path the file would be ".tmp" in the current folder, which may
// be anyone's: nothing is written, renamed or deleted, and nothing is
// retried.
TEST(HostConfig, EmptyPathTouchesNothingAndReturnsAtOnce) {
    TempDir dir;
    // Stands where a temporary file built from an empty path would land, so any write, rename or
    // delete there shows.
    WriteFileBytes(dir / L".tmp", "someone else's");
    std::wstring before = orvex_test::BinDir();
    // The current folder belongs to the whole process, so it is put back before the checks below.
    // Windows also does not remove a folder while it is a current one.
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    DebugCapture debug;
    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(orvex::WriteHostConfig(SampleValues(L"")));
    ULONGLONG elapsed = GetTickCount64() - start;
    SetCurrentDirectoryW(before.c_str());
    EXPECT_EQ(ReadFileBytes(dir / L".tmp"), "someone else's");
    // One failed replace alone waits 100 ms before its retry.
    EXPECT_LT(elapsed, 100u);
    EXPECT_EQ(debug.messages(),
              std::vector<std::string>{"writeHostConfig: No host file path; nothing is written\n"});
}

TEST(HostConfig, MissingFoldersAreMade) {
    TempDir dir;
    // Three levels to be made, forward slashes, and a doubled backslash that must not count as a
    // folder with an empty name.
    for (const std::wstring& path :
         {dir / L"a\\b\\c\\host.xml", dir / L"d/e/host.xml", dir / L"f\\\\g\\host.xml"}) {
        SCOPED_TRACE(Narrow(path));
        DebugCapture debug;
        ASSERT_TRUE(orvex::WriteHostConfig(SampleValues(path)));
        EXPECT_EQ(ReadFileBytes(path), kSampleFile);
        // A write that succeeds says nothing, even though it had to create folders on the way.
        EXPECT_TRUE(debug.messages().empty());
    }
}

// Each failure goes to the debug output with the operation, the error and
// the path; the old file stays and no temporary file is left.
TEST(HostConfig, FailuresAreToldWithTheirPath) {
    TempDir dir;
    // Three obstacles: a plain file where a folder is needed, a folder in the place of the target,
    // and a folder that has the name of the temporary file.
    WriteFileBytes(dir / L"plain", "a file");
    CreateDirectoryW((dir / L"folder.xml").c_str(), nullptr);
    CreateDirectoryW((dir / L"taken.xml.tmp").c_str(), nullptr);
    const struct {
        const char* name;
        std::wstring path;
        std::string message;  // up to the error number
        // The path named is the one the failing step worked on, which need not be the target. For
        // plain\x\host.xml it is plain, the first part that could not be made a folder.
        std::wstring named;   // after it
    } cases[] = {
        {"under a plain file", dir / L"plain\\host.xml",
         "writeHostConfig: Failed to create the folder: GLE=", dir / L"plain"},
        {"under a plain file, deeper", dir / L"plain\\x\\host.xml",
         "writeHostConfig: Failed to create the folder: GLE=", dir / L"plain"},
        {"temporary name taken by a folder", dir / L"taken.xml",
         "writeHostConfig: Failed to create the temporary file: GLE=", dir / L"taken.xml.tmp"},
        {"target is a folder", dir / L"folder.xml",
         "writeHostConfig: Failed to replace the host file: GLE=", dir / L"folder.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugCapture debug;
        EXPECT_FALSE(orvex::WriteHostConfig(SampleValues(c.path)));
        std::vector<std::string> messages = debug.messages();
        ASSERT_EQ(messages.size(), 1u);
        const std::string& m = messages[0];
        EXPECT_EQ(m.substr(0, c.message.size()), c.message) << m;
        std::string tail = " - " + Narrow(c.named) + "\n";
        // Makes sure there is something between the known start and the known end; otherwise the
        // unsigned subtraction for the error text below could wrap around.
        ASSERT_GT(m.size(), c.message.size() + tail.size()) << m;
        EXPECT_EQ(m.substr(m.size() - tail.size()), tail) << m;
        std::string error = m.substr(c.message.size(), m.size() - tail.size() - c.message.size());
        // strtoul gives 0 for text that is not a number as well, so this asks for a real, non-zero
        // error code.
        EXPECT_NE(std::strtoul(error.c_str(), nullptr, 10), 0ul) << m;
        // For taken.xml the name with .tmp is the folder made above, which has to stay, so that
        // case is left out.
        EXPECT_FALSE(FileExists(c.path + L".tmp") && c.path != dir / L"taken.xml");
    }
    EXPECT_EQ(ReadFileBytes(dir / L"plain"), "a file");
}

TEST(HostConfig, TargetHeldOpenKeepsTheOldFileAndRemovesTheTemporary) {
    TempDir dir;
    std::wstring path = dir / L"host.xml";
    WriteFileBytes(path, "old");
    // Shares reading but not deletion, so the target cannot be replaced for as long as this handle
    // is open.
    orvex_test::Handle holder(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    DebugCapture debug;
    EXPECT_FALSE(orvex::WriteHostConfig(SampleValues(path)));
    holder.reset();
    // One message for the whole run of attempts, not one for each retry.
    EXPECT_EQ(debug.messages(),
              std::vector<std::string>{"writeHostConfig: Failed to replace the host file: GLE=" +
                                       std::to_string(ERROR_ACCESS_DENIED) + " - " + Narrow(path) +
                                       "\n"});
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_FALSE(FileExists(path + L".tmp"));
}

// Runs on a thread of the timer queue and takes over the handle, so nothing else may close it.
void CALLBACK CloseHandleLater(PVOID handle, BOOLEAN) { CloseHandle(static_cast<HANDLE>(handle)); }

TEST(HostConfig, TargetBrieflyHeldIsReplacedOnARetry) {
    TempDir dir;
    std::wstring path = dir / L"host.xml";
    WriteFileBytes(path, "old");
    // A plain HANDLE here, as an owning wrapper would close it a second time after the timer had
    // done so.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Let go of the target while WriteHostConfig is retrying.
    HANDLE timer = nullptr;
    // A failed replace waits 100 ms before it is tried again, so at 150 ms the file is still held
    // for the first attempt and is freed while retries go on. The period 0 makes the timer fire
    // once.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CloseHandleLater, holder, 150, 0,
                                      WT_EXECUTEONLYONCE));
    EXPECT_TRUE(orvex::WriteHostConfig(SampleValues(path)));
    // INVALID_HANDLE_VALUE makes this wait for a callback that is still running, so the holder is
    // not in use by the timer thread when the test ends.
    DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(path), kSampleFile);
    EXPECT_FALSE(FileExists(path + L".tmp"));
}

}  // namespace
