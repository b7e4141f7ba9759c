#include "program_lookup.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support.h"

namespace {

TEST(BatchFile, NamedByItsExtensionAsWindowsReadsIt) {
    struct Case {
        const char* path;
        bool batch;
    } cases[] = {
        {"C:\\Orvex\\client.bat", true},
        {"C:\\Orvex\\client.CMD", true},
        {"C:\\Orvex\\client.Bat", true},
        // Windows drops the dots and spaces at the end of a file name.
        {"C:\\Orvex\\client.bat.", true},
        {"C:\\Orvex\\client.cmd . ", true},
        {"client.cmd", true},
        {".bat", true},
        {"C:\\Orvex\\client.exe", false},
        {"C:\\Orvex\\client.bat.exe", false},
        {"C:\\Orvex\\client.batch", false},
        {"C:\\Orvex\\clientbat", false},
        {"C:\\Orvex.bat\\client.exe", false},
        {"bat", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.batch, isBatchFile(std::string(c.path)));
        EXPECT_EQ(c.batch, isBatchFile(orvex_test::Widen(c.path)));
    }
}

// The files of a made-up computer, found as SearchPathW finds them: the
// default extension is appended to a name without one.
const std::set<std::wstring> kFiles = {
    L"C:\\Orvex\\client.exe",
    L"C:\\Orvex\\x.cmd",
    L"C:\\Orvex\\tool.bat",
    L"C:\\Orvex\\both.exe",
    L"C:\\Orvex\\both.cmd",
    L"C:\\Program Files\\Orvex\\client.exe",
    L"C:\\Program Files\\Orvex\\x.cmd",
    L"C:\\Apps\\My.exe",
    L"C:\\Apps\\My Tools\\x.cmd",
};

std::wstring FakeFind(const std::wstring& name, const wchar_t* extension) {
    std::wstring file = name;
    const size_t dot = name.find_last_of(L'.');
    const size_t separator = name.find_last_of(L'\\');
    const bool hasExtension =
        dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator);
    if (extension != nullptr && !hasExtension) file += extension;
    return kFiles.count(file) != 0 ? file : std::wstring();
}

TEST(ProgramLookup, CreateProcessReadsTheProgramOutOfTheCommandLine) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* program;
    } cases[] = {
        {L"\"C:\\Orvex\\client.exe\" -h h1", L"C:\\Orvex\\client.exe"},
        {L"\"C:\\Orvex\\client\" -h h1", L"C:\\Orvex\\client.exe"},
        {L"\"C:\\Program Files\\Orvex\\client.exe\" -h h1",
         L"C:\\Program Files\\Orvex\\client.exe"},
        // A double quote in the value ends the quoted program early.
        {L"\"C:\\Orvex\\x.cmd\" x\" -a y", L"C:\\Orvex\\x.cmd"},
        // A value in quotes of its own: the first token is empty.
        {L"\"\"C:\\Orvex\\x.cmd\"\" -a y", L""},
        // Without a closing quote the rest of the line is the name.
        {L"\"C:\\Orvex\\client.exe", L"C:\\Orvex\\client.exe"},
        {L"\"C:\\Orvex\\client.exe -h", L""},
        // Unquoted: the first prefix ending at a space or tab that finds a
        // file, with ".exe" appended when it has no extension.
        {L"C:\\Orvex\\client.exe -h h1", L"C:\\Orvex\\client.exe"},
        {L"C:\\Orvex\\client\t-h h1", L"C:\\Orvex\\client.exe"},
        {L"C:\\Program Files\\Orvex\\x.cmd -a y", L"C:\\Program Files\\Orvex\\x.cmd"},
        {L"C:\\Program Files\\Orvex\\client -h", L"C:\\Program Files\\Orvex\\client.exe"},
        {L"C:\\Apps\\My Tools\\x.cmd -a y", L"C:\\Apps\\My.exe"},
        {L"C:\\Apps\\Your Tools\\x.cmd", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orvex_test::Narrow(c.commandLine));
        EXPECT_EQ(c.program, programOfCommandLine(c.commandLine, &FakeFind));
    }
}

TEST(ProgramLookup, TheShellOpensTheFileAsOneName) {
    struct Case {
        const wchar_t* file;
        const wchar_t* program;
        bool runsBatchFile;
    } cases[] = {
        {L"C:\\Orvex\\client.exe", L"C:\\Orvex\\client.exe", false},
        {L"C:\\Program Files\\Orvex\\client.exe", L"C:\\Program Files\\Orvex\\client.exe", false},
        {L"\"C:\\Orvex\\client.exe\"", L"C:\\Orvex\\client.exe", false},
        {L"\"C:\\Orvex\\x.cmd\"", L"C:\\Orvex\\x.cmd", true},
        // Without an extension: .pif, .com, .exe, .bat, .lnk, .cmd in turn.
        {L"C:\\Orvex\\client", L"C:\\Orvex\\client.exe", false},
        {L"C:\\Orvex\\tool", L"C:\\Orvex\\tool.bat", true},
        {L"C:\\Orvex\\both", L"C:\\Orvex\\both.exe", false},
        // No file has a double quote in its name; Wine's shell hands
        // "file" to CreateProcess, which stops at it.
        {L"C:\\Orvex\\x.cmd\" x", L"", true},
        {L"C:\\Orvex\\client.exe\" x", L"", false},
        {L"\"C:\\Orvex\\client.exe", L"", false},
        {L"C:\\Orvex\\missing.exe", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orvex_test::Narrow(c.file));
        EXPECT_EQ(c.program, programOfShellFile(c.file, &FakeFind));
        EXPECT_EQ(c.runsBatchFile, shellRunsBatchFile(c.file, &FakeFind));
    }
}

// The image of a process created (suspended) for commandLine; empty when
// none was created.
std::wstring StartedImage(const std::wstring& commandLine) {
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
        return {};
    }
    wchar_t image[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    QueryFullProcessImageNameW(process.hProcess, 0, image, &size);
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return image;
}

TEST(ProgramLookup, AgreesWithWhatCreateProcessStarts) {
    // Programs at the places that the rules tell apart: "My.exe" is what an
    // unquoted "<dir>My Tools\..." starts first.
    orvex_test::TempDir dir;
    const std::wstring program = orvex_test::BinPath(L"standin_native_client.exe");
    CreateDirectoryW((dir / L"My Tools").c_str(), nullptr);
    CreateDirectoryW((dir / L"folder.exe").c_str(), nullptr);
    for (const wchar_t* name : {L"My.exe", L"My Tools\\client.exe", L"client.exe"}) {
        ASSERT_TRUE(CopyFileW(program.c_str(), (dir / name).c_str(), FALSE));
    }
    const std::wstring d = dir.path();
    struct Case {
        std::wstring commandLine;
        std::wstring program;
    } cases[] = {
        {L"\"" + d + L"My Tools\\client.exe\" -h", d + L"My Tools\\client.exe"},
        {d + L"My Tools\\client.exe -h", d + L"My.exe"},
        {L"\"" + d + L"client\" -h", d + L"client.exe"},
        {d + L"client -h", d + L"client.exe"},
        {L"\"" + d + L"client.exe\" x\" -h", d + L"client.exe"},
        // A folder is no program: the search goes on to the next prefix.
        {d + L"folder.exe x", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(orvex_test::Narrow(c.commandLine));
        const std::wstring found = programOfCommandLine(c.commandLine, &findProgramFile);
        EXPECT_EQ(0, lstrcmpiW(c.program.c_str(), found.c_str())) << orvex_test::Narrow(found);
        EXPECT_EQ(0, lstrcmpiW(found.c_str(), StartedImage(c.commandLine).c_str()));
    }
}

}  // namespace
