#include "host_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "debug_capture.h"
#include "folder_listing.h"
#include "test_support.h"

namespace {

using orvex_test::FileExists;
using orvex_test::FolderNames;
using orvex_test::IsFolder;
using orvex_test::Narrow;
using orvex_test::ReadFileBytes;
using orvex_test::TempDir;
using orvex_test::WriteFileBytes;

// This process's temporary file for the host file at path.
std::wstring OwnTemporary(const std::wstring& path) {
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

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
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::wstring>{L"host.xml"});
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

// Each failure goes to the debug output with the operation, the error of
// the call that failed and the path; the old file stays and no temporary
// file is left.
TEST(HostConfig, FailuresAreToldWithTheirPath) {
    TempDir dir;
    WriteFileBytes(dir / L"plain", "a file");
    CreateDirectoryW((dir / L"folder.xml").c_str(), nullptr);
    CreateDirectoryW(OwnTemporary(dir / L"taken.xml").c_str(), nullptr);
    const struct {
        const char* name;
        std::wstring path;
        std::string message;  // up to the error number
        DWORD error;
        std::wstring named;  // after it
    } cases[] = {
        {"under a plain file", dir / L"plain\\host.xml",
         "writeHostConfig: Failed to create the folder: GLE=", ERROR_ALREADY_EXISTS,
         dir / L"plain"},
        {"under a plain file, deeper", dir / L"plain\\x\\host.xml",
         "writeHostConfig: Failed to create the folder: GLE=", ERROR_ALREADY_EXISTS,
         dir / L"plain"},
        {"temporary name taken by a folder", dir / L"taken.xml",
         "writeHostConfig: Failed to create the temporary file: GLE=", ERROR_ACCESS_DENIED,
         OwnTemporary(dir / L"taken.xml")},
        {"target is a folder", dir / L"folder.xml",
         "writeHostConfig: Failed to replace the host file: GLE=", ERROR_ACCESS_DENIED,
         dir / L"folder.xml"},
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
        ASSERT_GT(m.size(), c.message.size() + tail.size()) << m;
        EXPECT_EQ(m.substr(m.size() - tail.size()), tail) << m;
        std::string error = m.substr(c.message.size(), m.size() - tail.size() - c.message.size());
        EXPECT_EQ(std::strtoul(error.c_str(), nullptr, 10), c.error) << m;
        EXPECT_FALSE(FileExists(OwnTemporary(c.path)) && c.path != dir / L"taken.xml");
    }
    EXPECT_EQ(ReadFileBytes(dir / L"plain"), "a file");
}

TEST(HostConfig, TargetHeldOpenKeepsTheOldFileAndRemovesTheTemporary) {
    TempDir dir;
    std::wstring path = dir / L"host.xml";
    WriteFileBytes(path, "old");
    orvex_test::Handle holder(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    DebugCapture debug;
    EXPECT_FALSE(orvex::WriteHostConfig(SampleValues(path)));
    holder.reset();
    EXPECT_EQ(debug.messages(),
              std::vector<std::string>{"writeHostConfig: Failed to replace the host file: GLE=" +
                                       std::to_string(ERROR_ACCESS_DENIED) + " - " + Narrow(path) +
                                       "\n"});
    EXPECT_EQ(ReadFileBytes(path), "old");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::wstring>{L"host.xml"});
}

// Runs on a thread of the timer queue and takes over the handle, so nothing else may close it.
void CALLBACK CloseHandleLater(PVOID handle, BOOLEAN) { CloseHandle(static_cast<HANDLE>(handle)); }

TEST(HostConfig, TargetBrieflyHeldIsReplacedOnARetry) {
    TempDir dir;
    std::wstring path = dir / L"host.xml";
    WriteFileBytes(path, "old");
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // Let go of the target while WriteHostConfig is retrying.
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, CloseHandleLater, holder, 150, 0,
                                      WT_EXECUTEONLYONCE));
    EXPECT_TRUE(orvex::WriteHostConfig(SampleValues(path)));
    DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(path), kSampleFile);
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::wstring>{L"host.xml"});
}

// A path that is not full would name a place below whatever folder or
// drive orvex was started in: nothing is made or written anywhere.
TEST(HostConfig, PathThatIsNotFullIsRefused) {
    TempDir dir;
    std::wstring before = orvex_test::BinDir();
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    const std::wstring rooted = L"\\orvex-rooted-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring drive = dir.path().substr(0, 2);  // "C:": its current folder is dir
    const struct {
        std::wstring path;
        std::string message;
    } cases[] = {
        {L"rel\\sub\\host.xml",
         "writeHostConfig: The host file path is not a full path; nothing is written - "
         "rel\\sub\\host.xml\n"},
        {L"host.xml",
         "writeHostConfig: The host file path is not a full path; nothing is written - "
         "host.xml\n"},
        {drive + L"sub\\host.xml",
         "writeHostConfig: The host file path is not a full path; nothing is written - " +
             Narrow(drive) + "sub\\host.xml\n"},
        {rooted + L"\\host.xml",
         "writeHostConfig: The host file path is not a full path; nothing is written - " +
             Narrow(rooted) + "\\host.xml\n"},
        {L"%TEMP%\\host.xml",
         "writeHostConfig: The host file path is not a full path; nothing is written - "
         "%TEMP%\\host.xml\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        DebugCapture debug;
        EXPECT_FALSE(orvex::WriteHostConfig(SampleValues(c.path)));
        EXPECT_EQ(debug.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::wstring>{});
    }
    EXPECT_FALSE(IsFolder(drive + rooted));
    SetCurrentDirectoryW(before.c_str());
}

// A path that ends in a separator names a folder; a name ending in a space
// or a dot would be made without them and then not be found. Nothing is
// made, and the reason is told at once.
TEST(HostConfig, PathWindowsWouldReadOtherwiseIsRefused) {
    TempDir dir;
    const std::string base = Narrow(dir.path());
    const struct {
        std::wstring tail;
        std::string message;
    } cases[] = {
        {L"newdir\\",
         "The host file path names no file; nothing is written - " + base + "newdir\\\n"},
        {L"sp \\host.xml",
         "The name \"sp \" in the host file path ends in a space or a dot, "
         "which Windows drops; nothing is written - " +
             base + "sp \\host.xml\n"},
        {L"a\\dot.\\host.xml",
         "The name \"dot.\" in the host file path ends in a space or a dot, "
         "which Windows drops; nothing is written - " +
             base + "a\\dot.\\host.xml\n"},
        {L"host.xml.",
         "The name \"host.xml.\" in the host file path ends in a space or a dot, "
         "which Windows drops; nothing is written - " +
             base + "host.xml.\n"},
        {L"host.xml:s",
         "The name \"host.xml:s\" cannot stand in the host file path; nothing is "
         "written - " +
             base + "host.xml:s\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.tail));
        DebugCapture debug;
        ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(orvex::WriteHostConfig(SampleValues(dir / c.tail)));
        // A replace that is tried waits 100 ms before its first retry.
        EXPECT_LT(GetTickCount64() - start, 100u);
        EXPECT_EQ(debug.messages(), std::vector<std::string>{"writeHostConfig: " + c.message});
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::wstring>{});
    }
}

// When the write fails after folders were made, the folders this run made
// go again, deepest first; a folder that was there stays.
TEST(HostConfig, FailedWriteRemovesTheFoldersItMade) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryW((dir / L"kept").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(
        (dir / L"kept\\taken.xml." + std::to_wstring(GetCurrentProcessId()) + L".tmp").c_str(),
        nullptr));
    const struct {
        std::wstring tail;
        std::string message;  // up to the error number
    } cases[] = {
        // CON, NUL and the like name devices, not folders.
        {L"one\\two\\NUL\\host.xml", "writeHostConfig: Failed to create the "},
        {L"kept\\new\\NUL\\host.xml", "writeHostConfig: Failed to create the "},
        {L"kept\\taken.xml", "writeHostConfig: Failed to create the temporary file: GLE="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.tail));
        DebugCapture debug;
        EXPECT_FALSE(orvex::WriteHostConfig(SampleValues(dir / c.tail)));
        std::vector<std::string> messages = debug.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message) << messages[0];
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::wstring>{L"kept"});
    }
    EXPECT_EQ(FolderNames(dir / L"kept").size(), 1u);
}

// A writer killed between its temporary file and the rename leaves the
// file behind; the next writer removes it once no process runs as its
// writer. A process that runs under that id may be the writer: its file
// stays, as does everything that is not such a file.
TEST(HostConfig, TemporaryFilesOfWritersThatNoLongerRunAreRemoved) {
    TempDir dir;
    orvex_test::ScopedEnv delay(L"ORVEX_INSTALLER_DELAY_MS", L"30000");
    orvex_test::Child running =
        orvex_test::Start(orvex_test::QuoteArg(orvex_test::BinPath(L"host_installer.exe")));
    ASSERT_TRUE(running.process);
    orvex_test::ScopedEnv noDelay(L"ORVEX_INSTALLER_DELAY_MS", nullptr);
    // An ended process whose handle is still held keeps its id: nobody else
    // can have it meanwhile.
    orvex_test::Child ended =
        orvex_test::Start(orvex_test::QuoteArg(orvex_test::BinPath(L"host_installer.exe")));
    ASSERT_TRUE(ended.process);
    ASSERT_EQ(ended.Wait(10000), 0u);
    auto temporary = [](DWORD pid) { return L"host.xml." + std::to_wstring(pid) + L".tmp"; };
    const std::wstring endedFile = temporary(ended.pid);
    const std::wstring neverFile = temporary(4000000000u);  // no process has such an id
    const std::wstring runningFile = temporary(running.pid);
    const std::wstring folder = temporary(4000000004u);
    const std::vector<std::wstring> kept = {L"HOST.XML.tmp", L"host.xml.04.tmp",
                                            L"other.xml." + std::to_wstring(ended.pid) + L".tmp",
                                            runningFile};
    for (const std::wstring& name : kept) WriteFileBytes(dir / name, "kept");
    WriteFileBytes(dir / endedFile, "half a host file");
    WriteFileBytes(dir / neverFile, "half a host file");
    ASSERT_TRUE(CreateDirectoryW((dir / folder).c_str(), nullptr));

    EXPECT_TRUE(orvex::WriteHostConfig(SampleValues(dir / L"host.xml")));
    running.Kill();
    std::vector<std::wstring> expected = kept;
    expected.push_back(L"host.xml");
    expected.push_back(folder);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(dir.path()), expected);
    EXPECT_EQ(ReadFileBytes(dir / L"host.xml"), kSampleFile);
}

}  // namespace
