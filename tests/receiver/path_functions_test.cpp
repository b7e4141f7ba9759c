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
