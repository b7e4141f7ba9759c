#include "module_file_name.h"
#include "path_functions.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(PathFunctions, SplitAtColonAndBackslash) {
    const struct {
        std::wstring path, directory, fileName, stem, extension;
    } cases[] = {
        {L"C:\\dl\\report.doc", L"C:\\dl\\", L"report.doc", L"report", L"doc"},
        {L"C:report.doc", L"C:", L"report.doc", L"report", L"doc"},
        {L"a/b.txt", L"", L"a/b.txt", L"a/b", L"txt"},
        {L"C:\\dl\\README", L"C:\\dl\\", L"README", L"", L""},
        {L"C:\\dl\\a.b.c", L"C:\\dl\\", L"a.b.c", L"a.b", L"c"},
        {L"C:\\d.ir\\file", L"C:\\d.ir\\", L"file", L"", L""},
        {L"C:\\dl\\.hidden", L"C:\\dl\\", L".hidden", L"", L"hidden"},
        {L"C:\\dl\\trailing.", L"C:\\dl\\", L"trailing.", L"trailing", L""},
        {L"C:\\dl\\", L"C:\\dl\\", L"", L"", L""},
        {L"", L"", L"", L"", L""},
        {L"\\\\server\\share\\Report.DOC", L"\\\\server\\share\\", L"Report.DOC", L"Report",
         L"DOC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(c.directory, DirectoryOf(c.path));
        EXPECT_EQ(c.fileName, FileNameOf(c.path));
        EXPECT_EQ(c.stem, StemOf(c.path));
        EXPECT_EQ(c.extension, ExtensionOf(c.path));
    }
}

TEST(PathFunctions, AStoredNameLosesTrailingDotsAndSpaces) {
    const struct {
        std::wstring name, stored;
    } cases[] = {
        {L"report.doc", L"report.doc"},
        {L"a.exe . .", L"a.exe"},
        {L"Invoice.pdf____.exe . . . ", L"Invoice.pdf____.exe"},
        {L"a . b", L"a . b"},
        {L" lead", L" lead"},
        {L"...", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(c.stored, StoredFileName(c.name));
    }
}

TEST(PathFunctions, DeviceNamesInAnyFolderWithAnyExtension) {
    const struct {
        std::wstring path;
        bool device;
    } cases[] = {
        {L"CON", true},
        {L"con", true},
        {L"CONIN$", true},
        {L"conout$", true},
        {L"C:\\dl\\CON.txt.orvexopen.tmp", true},
        {L"C:\\dl\\CON .txt", true},
        {L"C:\\dl\\nul.", true},
        {L"C:\\dl\\Aux:stream", true},
        {L"C:CON", true},
        {L"a/b/prn.doc", true},
        {L"\\\\server\\share\\LPT1.x", true},
        {L"COM1", true},
        {L"com9.log", true},
        {L"COM\u00b9", true},
        {L"LPT\u00b3.txt", true},
        {L"COM0", false},
        {L"COM10", false},
        {L"LPT", false},
        {L"CONSOLE.txt", false},
        {L"C:\\CON\\report.doc", false},
        {L"C:\\dl\\xCON.txt", false},
        {L"C:\\dl\\ CON.txt", false},
        {L"C:\\dl\\CONIN$x", false},
        {L"C:\\dl\\report.CON", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path));
        EXPECT_EQ(c.device, IsReservedDeviceName(c.path));
    }
}

TEST(PathFunctions, Utf8LengthCountsBytes) {
    EXPECT_EQ(3u, Utf8Length(L"abc"));
    EXPECT_EQ(2u, Utf8Length(L"\u00e9"));
    EXPECT_EQ(3u, Utf8Length(L"\u8a08"));
    EXPECT_EQ(4u, Utf8Length(L"\U0001F600"));
    EXPECT_EQ(3u, Utf8Length(std::wstring(1, static_cast<wchar_t>(0xD800))));
}

// A name and a mark fit one part of a path: 255 UTF-16 units for NTFS and
// 255 bytes of UTF-8 for the file systems of Linux (Wine, Samba shares).
TEST(PathFunctions, ANameWithAMarkFitsOnePartOfAPath) {
    const std::wstring mark = L".~1A2B";
    const std::wstring cjk(85, L'\u8a08');  // 255 bytes of UTF-8
    const std::wstring pair = L"\U0001F600";
    const struct {
        const char* name;
        std::wstring fileName, mark, result;
    } cases[] = {
        {"short", L"report.doc", mark, L"report.doc.~1A2B"},
        {"fits exactly", std::wstring(245, L'a') + L".doc", mark,
         std::wstring(245, L'a') + L".doc.~1A2B"},
        {"one too many", std::wstring(246, L'a') + L".doc", mark,
         std::wstring(245, L'a') + L".doc.~1A2B"},
        {"251 characters", std::wstring(247, L'a') + L".doc", mark,
         std::wstring(245, L'a') + L".doc.~1A2B"},
        {"255 characters", std::wstring(251, L'a') + L".doc", mark,
         std::wstring(245, L'a') + L".doc.~1A2B"},
        {"the longest mark", std::wstring(251, L'a') + L".doc", L".~FFFFFFFF-63.tmp",
         std::wstring(234, L'a') + L".doc.~FFFFFFFF-63.tmp"},
        {"no extension", std::wstring(255, L'a'), mark, std::wstring(249, L'a') + mark},
        {"an extension that leaves no room", L"a." + std::wstring(253, L'x'), mark,
         L"a." + std::wstring(247, L'x') + mark},
        {"a leading dot is no extension", L"." + std::wstring(254, L'x'), mark,
         L"." + std::wstring(248, L'x') + mark},
        {"counted in UTF-8", cjk, mark, std::wstring(83, L'\u8a08') + mark},
        {"UTF-8 with its type", std::wstring(83, L'\u8a08') + L".doc", mark,
         std::wstring(81, L'\u8a08') + L".doc" + mark},
        // A surrogate pair goes whole or stays whole.
        {"a pair at the cut", std::wstring(244, L'a') + pair + L".doc", mark,
         std::wstring(244, L'a') + L".doc" + mark},
        {"a pair before the cut", std::wstring(243, L'a') + pair + L"b.doc", mark,
         std::wstring(243, L'a') + L".doc" + mark},
        // Cut to fit, a name that ends with the mark would be itself again.
        {"never the name itself", std::wstring(243, L'a') + mark + mark, mark,
         std::wstring(242, L'a') + mark + mark},
        {"nor itself in another case", std::wstring(243, L'a') + L".~1a2b.~1a2b", mark,
         std::wstring(242, L'a') + L".~1a2b" + mark},
        {"nor itself without a type", std::wstring(250, L'a') + L"~1A2B", L"~1A2B",
         std::wstring(249, L'a') + L"~1A2B"},
        // Windows reads "/" as a separator: cut back into the folder
        // "prn.aaa...", the name would be the printer's.
        {"only the part after a slash",
         L"x/prn." + std::wstring(250, L'a') + L"/" + std::wstring(251, L'b') + L".doc", mark,
         L"x/prn." + std::wstring(250, L'a') + L"/" + std::wstring(245, L'b') + L".doc" + mark},
        // Cut to its first letters, the stem would name a device.
        {"never a device name", L"CONOUT$x." + std::wstring(245, L'e'), mark,
         L"CONOUT$x." + std::wstring(240, L'e') + mark},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring result = NameWithMark(c.fileName, c.mark);
        EXPECT_EQ(c.result, result);
        const std::wstring own = result.substr(result.rfind(L'/') + 1);
        EXPECT_LE(own.size(), kMaxNameUnits);
        EXPECT_LE(Utf8Length(own), kMaxNameBytes);
        EXPECT_FALSE(IsReservedDeviceName(result));
        EXPECT_EQ(c.mark, result.substr(result.size() - c.mark.size()));
    }
}

TEST(ModuleFileName, NamesTheLogAfterTheProgram) {
    CModuleFileName module;
    const std::wstring self = orvex_test::BinPath(L"receiver_tests.exe");
    EXPECT_EQ(GetModuleHandleW(nullptr), module.GetModule());
    EXPECT_EQ(0, _wcsicmp(self.c_str(), module.GetPath().c_str()));
    EXPECT_EQ(L"receiver_tests", module.GetTitle());
    EXPECT_EQ(0, _wcsicmp(orvex_test::BinDir().c_str(), module.GetDirectory().c_str()));
    EXPECT_EQ(0, _wcsicmp(orvex_test::BinPath(L"receiver_tests.log").c_str(),
                          module.GetLogFileName().c_str()));
}

TEST(ModuleFileName, RefusesAPathThatDidNotFit) {
    std::wstring full(CModuleFileName::kCapacity, L'x');
    const struct {
        const char* name;
        DWORD copied;
        std::wstring accepted;
    } cases[] = {
        {"call failed", 0, L""},
        {"fits with its terminator", CModuleFileName::kCapacity - 1,
         full.substr(0, CModuleFileName::kCapacity - 1)},
        {"cut to the buffer", CModuleFileName::kCapacity, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.accepted, CModuleFileName::AcceptModulePath(full.c_str(), c.copied,
                                                                CModuleFileName::kCapacity));
    }
}

}  // namespace
