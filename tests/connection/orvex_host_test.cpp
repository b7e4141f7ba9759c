// orvex.exe in its host modes: the host file at the path of "HostConfig",
// the installer, the key library, the RunOnce command and the two events.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debuggee.h"
#include "folder_listing.h"
#include "host_config.h"
#include "identity.h"
#include "orvex_runner.h"
#include "test_support.h"

namespace {

using namespace orvex_test;

const wchar_t kAppServer[] = L"SOFTWARE\\Orvex\\Orvex Server\\AppServer";
const wchar_t kRunOnce[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string Text(const UTL_String& s) { return s.getLength() == 0 ? "" : s.getNarrow(); }

std::string Escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string HostName() {
    char name[260] = {};
    return gethostname(name, sizeof name) == 0 ? name : "";
}

// The whole file orvex writes on this machine for these values.
std::string ExpectedFile(const std::string& key, const std::string& hostId,
                         const std::string& uuid) {
    std::string server = orvex::kDefaultOnlineServiceHost;
    return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<config version=\"1.0\">\n"
           "\t<host>\n"
           "\t\t<hostaddress></hostaddress>\n"
           "\t\t<hardwareid>" +
           Text(orvex::GetHardwareId()) +
           "</hardwareid>\n"
           "\t\t<displayname>" +
           Escaped(HostName()) +
           "</displayname>\n"
           "\t\t<key>" +
           Escaped(key) +
           "</key>\n"
           "\t\t<os>" +
           Text(orvex::GetOsDisplayName()) +
           "</os>\n"
           "\t</host>\n"
           "\t<cloudservers selected=\"" +
           server +
           "\">\n"
           "\t\t<cloudserver id=\"" +
           server +
           "\">\n"
           "\t\t\t<smiaddress>" +
           orvex::kDefaultProxyHost +
           "</smiaddress>\n"
           "\t\t\t<smitransport>TCP</smitransport>\n"
           "\t\t\t<smiport>443</smiport>\n"
           "\t\t\t<hostid>" +
           Escaped(hostId) +
           "</hostid>\n"
           "\t\t\t<uuid>" +
           Escaped(uuid) +
           "</uuid>\n"
           "\t\t</cloudserver>\n"
           "\t</cloudservers>\n"
           "</config>\n";
}

// Points "HostConfig" at a file in a fresh folder and puts back what was
// there before; removes the RunOnce value orvex may leave.
class OrvexHost : public ::testing::Test {
  protected:
    TempDir dir_;
    std::wstring hostFile_ = dir_ / L"host.xml";
    TempDir keyDir_;
    ScopedEnv keyStore_{L"ORVEX_VKEYS_STORE", (keyDir_ / L"key.txt").c_str()};
    StandinLog log_;

    void SetUp() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppServer, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            char data[1024] = {};
            DWORD size = sizeof data - 1;
            hadOld_ = RegQueryValueExA(key, "HostConfig", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
            old_.assign(data, size);
            RegCloseKey(key);
        }
        SetHostConfig(Narrow(hostFile_));
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunOnce, L"Velcast");
    }
    void TearDown() override {
        if (hadOld_) {
            SetHostConfigBytes(old_);
        } else {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppServer, L"HostConfig");
        }
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunOnce, L"Velcast");
    }
    static void SetHostConfig(const std::string& path, DWORD type = REG_SZ) {
        SetHostConfigBytes(path + '\0', type);
    }
    static void SetHostConfigBytes(const std::string& bytes, DWORD type = REG_SZ) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppServer, 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "HostConfig", 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
    }
    // orvex -connecthost in the folder dir, as a debuggee: what it says
    // about the host file path and the host file.
    static std::vector<std::string> ConnectSaying(const std::wstring& dir,
                                                  const std::wstring& args = L"-connecthost") {
        RunResult run =
            RunOrvexDebugged(BinPath(L"orvex.exe"), args, Input::None, PipeFeed{}, 15000, dir);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        return HostFileLines(run.debugOutput);
    }
    static std::vector<std::string> HostFileLines(const std::vector<std::string>& lines) {
        std::vector<std::string> said;
        for (const std::string& line : lines) {
            if (line.rfind("writeHostConfig: ", 0) == 0 ||
                line.rfind("readHostConfigPath: ", 0) == 0) {
                said.push_back(line);
            }
        }
        return said;
    }
    static std::wstring RunOnceValue() {
        wchar_t data[1024] = {};
        DWORD size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, kRunOnce, L"Velcast", RRF_RT_ANY, &type, data, &size) !=
            ERROR_SUCCESS) {
            return L"<none>";
        }
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        return data;
    }
    std::vector<std::string> Calls() const {
        std::vector<std::string> names;
        for (const Record& r : log_.records()) names.push_back(r[0]);
        return names;
    }

    bool hadOld_ = false;
    std::string old_;
};

TEST_F(OrvexHost, ConnectWritesTheHostFile) {
    ScopedEnv key(L"ORVEX_VKEYS_PUBLIC", L"k&<>\"'");
    RunResult run = RunOrvex(BinPath(L"orvex.exe"), L"-connecthost -hostid h&1 -uuid \x00e9<u>");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ReadFileBytes(hostFile_), ExpectedFile("k&<>\"'", "h&1", "\xC3\xA9<u>"));
    EXPECT_FALSE(FileExists(hostFile_ + L".tmp"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"vkeys.GetPublicKey"}));
    EXPECT_EQ(log_.records()[0][1], "empty");  // orvex passes an empty string
    EXPECT_EQ(RunOnceValue(), L"<none>");
}

TEST_F(OrvexHost, SwitchesAbsentOrAtTheEndGiveEmptyValues) {
    const struct {
        const wchar_t* args;
        const char* hostId;
        const char* uuid;
    } cases[] = {
        {L"-connecthost", "", ""},
        {L"-connecthost -uuid u -hostid", "", "u"},
        {L"-connecthost -HOSTID x -uuid", "", ""},
        {L"-connecthost -hostid abc", "abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.args));
        ASSERT_TRUE(RunOrvex(BinPath(L"orvex.exe"), c.args).finished);
        // No key was ever generated: the stand-in has nothing to hand out.
        EXPECT_EQ(ReadFileBytes(hostFile_), ExpectedFile("", c.hostId, c.uuid));
    }
}

TEST_F(OrvexHost, ReplacesAnOlderFileWhole) {
    WriteFileBytes(hostFile_,
                   "<config><host/><host/><cloudservers/></config>" + std::string(10000, ' '));
    ASSERT_TRUE(RunOrvex(BinPath(L"orvex.exe"), L"-connecthost -hostid h").finished);
    EXPECT_EQ(ReadFileBytes(hostFile_), ExpectedFile("", "h", ""));
}

TEST_F(OrvexHost, InstallRunsInstallerThenKeyThenRunOnceThenFile) {
    ScopedEnv delay(L"ORVEX_INSTALLER_DELAY_MS", L"300");
    ScopedEnv code(L"ORVEX_INSTALLER_EXIT", L"1603");  // a failed install goes on all the same
    std::wstring installer = BinPath(L"host_installer.exe");
    RunResult run =
        RunOrvex(BinPath(L"orvex.exe"),
                 L"-installhost -installpath " + installer +
                     L" -runonce \"C:\\Program Files\\x.exe /logon\" -hostid h -uuid u");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<Record> records = log_.records();
    ASSERT_EQ(Calls(), (std::vector<std::string>{"host_installer", "vkeys.GenerateKey",
                                                 "vkeys.GetPublicKey"}));
    EXPECT_EQ(records[0][1], Narrow(installer) + " /s /v\"/qn\"");
    EXPECT_EQ(records[1][1], "ok");
    EXPECT_EQ(RunOnceValue(), L"C:\\Program Files\\x.exe /logon");
    // The key in the file is the public text of the key just generated.
    std::string stored = ReadFileBytes(keyDir_ / L"key.txt");
    ASSERT_EQ(stored.size(), 64u);
    std::string publicText = "ovk1-" + std::string(stored.rbegin(), stored.rend());
    EXPECT_EQ(ReadFileBytes(hostFile_), ExpectedFile(publicText, "h", "u"));
}

TEST_F(OrvexHost, InstallWithoutOrWithABrokenInstallerGoesOn) {
    const struct {
        const char* name;
        std::wstring args;
        std::wstring runOnce;
    } cases[] = {
        {"no -installpath", L"-installhost -runonce \"cmd /c x\" -hostid a", L"cmd /c x"},
        {"installer missing", L"-installhost -installpath C:\\no\\such.exe -hostid a", L"<none>"},
        {"-installpath at the end", L"-hostid a -installhost -installpath", L"<none>"},
        {"empty -runonce", L"-installhost -runonce \"\" -hostid a", L"<none>"},
        {"with -connecthost too", L"-connecthost -installhost -hostid a", L"<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(hostFile_.c_str());
        DeleteFileW(log_.path().c_str());
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunOnce, L"Velcast");
        RunResult run = RunOrvex(BinPath(L"orvex.exe"), c.args);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"vkeys.GenerateKey", "vkeys.GetPublicKey"}));
        EXPECT_TRUE(FileExists(hostFile_));
        EXPECT_EQ(RunOnceValue(), c.runOnce);
    }
}

// A web page must not register this computer, neither with an installer of
// its choice nor with a host id of its own: the host file stays as it was
// and the line goes to the session engine.
TEST_F(OrvexHost, BrowserMessageNeverRegistersTheComputer) {
    const std::string installer = Narrow(BinPath(L"host_installer.exe"));
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"-connecthost", "x -connecthost -hostid ATTACKER -uuid 00000000 -r"},
        {"-installhost and -connecthost",
         "-installhost -connecthost -hostid web -installpath " + installer},
    };
    OrvexCopy orvex(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(hostFile_, "the setup's host file");
        DeleteFileW(log_.path().c_str());
        RunResult run = RunOrvex(orvex.exe(), L"chrome-extension://abc/", Input::Pipe,
                                 Framed("{\"" + c.text + "\"}"));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.output.size(), 25u);
        EXPECT_EQ(Calls(),
                  (std::vector<std::string>{"vsess.createSessionInstantiator", "vsess.startExW"}));
        EXPECT_EQ(ReadFileBytes(hostFile_), "the setup's host file");
    }
}

TEST_F(OrvexHost, NoPathWritesNothing) {
    TempDir workDir;
    const struct {
        const char* name;
        bool set;
        std::string path;
    } cases[] = {
        {"no HostConfig value", false, ""},
        {"empty HostConfig", true, ""},
        {"over 260 bytes", true, Narrow(dir_.path()) + std::string(300, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.set) {
            SetHostConfig(c.path);
        } else {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppServer, L"HostConfig");
        }
        RunResult run = RunOrvex(BinPath(L"orvex.exe"), L"-connecthost", Input::None, "", 15000,
                                 workDir.path());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_FALSE(FileExists(workDir / L".tmp"));
    }
}

// The guide's own example on a fresh computer: "HostConfig" in folders that
// do not exist yet.
TEST_F(OrvexHost, ConnectMakesTheMissingFolders) {
    std::wstring deep = dir_ / L"ProgramData\\Orvex\\Orvex Server\\host.xml";
    SetHostConfig(Narrow(deep));
    RunResult run = RunOrvex(BinPath(L"orvex.exe"), L"-connecthost -hostid h -uuid u");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(ReadFileBytes(deep), ExpectedFile("", "h", "u"));
}

// orvex goes on from each failure of a registration step and ends with 0,
// but tells each one on the debug output, naming what failed and why.
TEST_F(OrvexHost, FailuresGoToTheDebugOutput) {
    WriteFileBytes(dir_ / L"plain", "a file");
    const std::string plain = Narrow(dir_ / L"plain");
    const std::string missingInstaller = Narrow(dir_ / L"no-such-setup.exe");
    const auto gle = [](DWORD error) { return "GLE=" + std::to_string(error) + " - "; };
    const struct {
        const char* name;
        const char* hostConfig;  // null: no value
        std::wstring args;
        std::vector<std::string> messages;  // among those written
    } cases[] = {
        {"HostConfig under a plain file",
         "plain\\host.xml",
         L"-connecthost",
         {"writeHostRecord: GetPublicKey failed - vkeys.dll\n",
          "writeHostConfig: Failed to create the folder: " + gle(ERROR_ALREADY_EXISTS) + plain +
              "\n"}},
        {"no HostConfig value",
         nullptr,
         L"-connecthost",
         {"readHostConfigPath: Failed to query registry value: " + gle(ERROR_FILE_NOT_FOUND) +
              "SOFTWARE\\Orvex\\Orvex Server\\AppServer\\HostConfig\n",
          "writeHostConfig: No host file path; nothing is written\n"}},
        {"no installer, no events",
         "host.xml",
         L"-installhost -installpath " + Widen(missingInstaller),
         {"runHostInstaller: Failed to create the process: " + gle(ERROR_FILE_NOT_FOUND) +
              missingInstaller + " /s /v\"/qn\"\n",
          "signalInstallComplete: Failed to open the event: " + gle(ERROR_FILE_NOT_FOUND) +
              "Global\\VLHOST_INSTALL_COMPLETE_EVENT\n",
          "waitForRestartPermission: Failed to open the event: " + gle(ERROR_FILE_NOT_FOUND) +
              "Global\\VLONLINE_REBOOT_EVENT\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hostConfig != nullptr) {
            SetHostConfig(Narrow(dir_.path()) + c.hostConfig);
        } else {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppServer, L"HostConfig");
        }
        DebuggeeResult run = RunDebuggee(QuoteArg(BinPath(L"orvex.exe")) + L" " + c.args);
        ASSERT_TRUE(run.started);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0u);
        for (const std::string& expected : c.messages) {
            EXPECT_NE(std::find(run.messages.begin(), run.messages.end(), expected),
                      run.messages.end())
                << "missing: " << expected << "among:\n"
                << ::testing::PrintToString(run.messages);
        }
    }
    EXPECT_EQ(ReadFileBytes(dir_ / L"plain"), "a file");
}

// Windows would resolve these against the current folder or drive (a
// setup running as SYSTEM has System32): orvex writes nothing anywhere and
// says why; its exit code stays 0.
TEST_F(OrvexHost, HostConfigThatIsNotAFullPathWritesNothing) {
    TempDir workDir;
    ScopedEnv set(L"ORVEX_TEST_HOST_DIR", dir_.path().c_str());
    ScopedEnv unset(L"ORVEX_TEST_UNSET", nullptr);
    const std::string rooted = "\\orvex-rooted-" + std::to_string(GetCurrentProcessId());
    const std::string drive = Narrow(workDir.path().substr(0, 2));  // its current folder: workDir
    const struct {
        std::string value;
        DWORD type;
    } cases[] = {
        {"rel\\sub\\host.xml", REG_SZ},
        {drive + "sub\\host.xml", REG_SZ},
        {rooted + "\\host.xml", REG_SZ},
        // REG_SZ stays as it is written.
        {"%ORVEX_TEST_HOST_DIR%\\sub\\host.xml", REG_SZ},
        // A variable that is not set stays as it is written.
        {"%ORVEX_TEST_UNSET%\\sub\\host.xml", REG_EXPAND_SZ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetHostConfig(c.value, c.type);
        EXPECT_EQ(ConnectSaying(workDir.path()),
                  std::vector<std::string>{
                      "writeHostConfig: The host file path is not a full path; nothing is "
                      "written - " +
                      c.value + "\n"});
        EXPECT_EQ(FolderNames(workDir.path()), std::vector<std::wstring>{});
        EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::wstring>{});
    }
    EXPECT_FALSE(IsFolder(Widen(drive + rooted)));
}

// As Windows' own settings are written: %ProgramData%\... in a
// REG_EXPAND_SZ value is the folder the variable names.
TEST_F(OrvexHost, RegExpandSzHostConfigIsExpanded) {
    TempDir workDir;
    std::wstring base = dir_.path().substr(0, dir_.path().size() - 1);
    ScopedEnv set(L"ORVEX_TEST_HOST_DIR", base.c_str());
    SetHostConfig("%ORVEX_TEST_HOST_DIR%\\Orvex\\Orvex Server\\host.xml", REG_EXPAND_SZ);
    EXPECT_EQ(ConnectSaying(workDir.path(), L"-connecthost -hostid x"), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes(dir_ / L"Orvex\\Orvex Server\\host.xml"), ExpectedFile("", "x", ""));
    EXPECT_EQ(FolderNames(workDir.path()), std::vector<std::wstring>{});
}

// The limit of 259 bytes holds for the path the value expands to.
TEST_F(OrvexHost, ExpandedHostConfigIsHeldToTheLimit) {
    const std::string base = Narrow(dir_.path());
    SetHostConfig("%ORVEX_TEST_HOST_DIR%\\h.xml", REG_EXPAND_SZ);
    const size_t fill = 259 - base.size() - 6;  // 259 bytes with "\h.xml"
    {
        ScopedEnv set(L"ORVEX_TEST_HOST_DIR", Widen(base + std::string(fill, 'p')).c_str());
        EXPECT_EQ(Text(orvex::ReadHostConfigPath()), base + std::string(fill, 'p') + "\\h.xml");
    }
    const std::string longer = base + std::string(fill + 1, 'p') + "\\h.xml";
    ScopedEnv set(L"ORVEX_TEST_HOST_DIR", Widen(base + std::string(fill + 1, 'p')).c_str());
    EXPECT_EQ(Text(orvex::ReadHostConfigPath()), "");
    EXPECT_EQ(
        ConnectSaying(dir_.path()),
        (std::vector<std::string>{
            "readHostConfigPath: The expanded value is longer than 259 bytes - " + longer + "\n",
            "writeHostConfig: No host file path; nothing is written\n"}));
    EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::wstring>{});
}

// A drive letter of this test's own whose root is an empty folder: the one
// that the test's wrapper linked under Wine (ORVEX_TEST_DRIVE), elsewhere a
// free letter that DefineDosDeviceW maps to a fresh folder.
class TestDrive {
  public:
    TestDrive() {
        wchar_t given[8] = {};
        if (GetEnvironmentVariableW(L"ORVEX_TEST_DRIVE", given, 8) == 2 && given[1] == L':') {
            letter_ = static_cast<wchar_t>(towupper(given[0]));
            return;
        }
        if (UnderWine()) return;  // Wine's files do not follow DefineDosDeviceW
        for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
            wchar_t device[3] = {letter, L':', 0};
            wchar_t target[MAX_PATH];
            if (QueryDosDeviceW(device, target, MAX_PATH) != 0) continue;
            if (DefineDosDeviceW(0, device, folder_.path().c_str())) {
                letter_ = letter;
                defined_ = true;
                return;
            }
        }
    }
    ~TestDrive() {
        if (!defined_) return;
        wchar_t device[3] = {letter_, L':', 0};
        DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_EXACT_MATCH_ON_REMOVE, device,
                         folder_.path().c_str());
    }
    TestDrive(const TestDrive&) = delete;
    TestDrive& operator=(const TestDrive&) = delete;

    bool Ready() const { return letter_ != 0; }
    // "Q:".
    std::string Letter() const { return std::string(1, static_cast<char>(letter_)) + ":"; }
    // Empties the root.
    void Clear() const {
        std::wstring root = Widen(Letter()) + L"\\";
        for (const std::wstring& name : FolderNames(root)) {
            if (!RemoveTree(root + name)) DeleteFileW((root + name).c_str());
        }
    }

  private:
    TempDir folder_;
    wchar_t letter_ = 0;
    bool defined_ = false;
};

class OrvexHostOnDrive : public OrvexHost {
  protected:
    void SetUp() override {
        OrvexHost::SetUp();
        ASSERT_TRUE(drive_.Ready()) << "no drive letter of the test's own";
        drive_.Clear();
    }
    // The path with Q standing for the drive's letter.
    std::string OnDrive(const std::string& path) const {
        std::string result = path;
        for (size_t at = result.find("Q:"); at != std::string::npos;
             at = result.find("Q:", at + 2)) {
            result.replace(at, 2, drive_.Letter());
        }
        return result;
    }
    std::vector<std::wstring> RootNames() const {
        return FolderNames(Widen(drive_.Letter()) + L"\\");
    }

    TestDrive drive_;
};

// The climb through the folders stops at the drive, also behind the \\?\
// and \\.\ prefixes: the host file at the root, or in folders made below it.
TEST_F(OrvexHostOnDrive, ExtendedAndDevicePathsAtTheRootAndBelow) {
    const struct {
        std::string path;
        std::string file;  // where it lands, as a plain path
        std::vector<std::wstring> root;
    } cases[] = {
        {"\\\\?\\Q:\\host.xml", "Q:\\host.xml", {L"host.xml"}},
        {"\\\\?\\Q:\\new\\host.xml", "Q:\\new\\host.xml", {L"new"}},
        {"\\\\.\\Q:\\new2\\host.xml", "Q:\\new2\\host.xml", {L"new2"}},
        {"\\\\.\\Q:\\host.xml", "Q:\\host.xml", {L"host.xml"}},
        {"//?/Q:/fwd/er/host.xml", "Q:\\fwd\\er\\host.xml", {L"fwd"}},
        {"Q:\\a\\..\\b\\host.xml", "Q:\\b\\host.xml", {L"b"}},
        {"Q:\\host.xml", "Q:\\host.xml", {L"host.xml"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        drive_.Clear();
        SetHostConfig(OnDrive(c.path));
        EXPECT_EQ(ConnectSaying(dir_.path(), L"-connecthost -hostid d"),
                  std::vector<std::string>{});
        EXPECT_EQ(ReadFileBytes(Widen(OnDrive(c.file))), ExpectedFile("", "d", ""));
        EXPECT_EQ(RootNames(), c.root);
    }
}

// A write that fails leaves the drive as it was: no folder that the run
// made stays, and a path Windows would read otherwise makes none at all.
TEST_F(OrvexHostOnDrive, AFailedWriteLeavesNothing) {
    const std::string kNothing = "; nothing is written - ";
    const struct {
        std::string path;
        std::string said;  // the whole line, or its start when it ends in "GLE="
    } cases[] = {
        {"Q:\\sub\\NUL\\host.xml", "writeHostConfig: Failed to create the "},
        {"Q:\\one\\two\\NUL\\host.xml", "writeHostConfig: Failed to create the "},
        {"Q:\\sp \\host.xml",
         "writeHostConfig: The name \"sp \" in the host file path ends in a "
         "space or a dot, which Windows drops" +
             kNothing + "Q:\\sp \\host.xml\n"},
        {"Q:\\dir.\\host.xml",
         "writeHostConfig: The name \"dir.\" in the host file path ends in a "
         "space or a dot, which Windows drops" +
             kNothing + "Q:\\dir.\\host.xml\n"},
        {"Q:\\newdir\\",
         "writeHostConfig: The host file path names no file" + kNothing + "Q:\\newdir\\\n"},
        {"\\\\?\\Q:\\",
         "writeHostConfig: The host file path names no file" + kNothing + "\\\\?\\Q:\\\n"},
        {"\\\\?\\Q:\\a\\..\\host.xml",
         "writeHostConfig: The name \"..\" cannot stand in the host file path" + kNothing +
             "\\\\?\\Q:\\a\\..\\host.xml\n"},
    };
    for (const auto& c : cases) {
        const std::string path = OnDrive(c.path);
        const std::string said = OnDrive(c.said);
        SCOPED_TRACE(path);
        SetHostConfig(path);
        DWORD start = GetTickCount();
        std::vector<std::string> lines = ConnectSaying(dir_.path());
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        if (said.back() == '\n') {
            EXPECT_EQ(lines[0], said);
            // Refused at once: no retry of a replace.
            EXPECT_LT(GetTickCount() - start, 5000u);
        } else {
            EXPECT_EQ(lines[0].substr(0, said.size()), said);
        }
        EXPECT_EQ(RootNames(), std::vector<std::wstring>{});
    }
}

// Six writers at once, several times over: each gets its record into the
// host file or says why, and the host file is whole at every moment. A
// reader that has the file open makes a replace wait; it may make one fail,
// which is then said.
TEST_F(OrvexHost, SixWritersAtOnceEachWriteOrSayWhy) {
    constexpr int kRounds = 4;
    constexpr int kWriters = 6;
    const std::string path = Narrow(hostFile_);
    const std::string refused = "writeHostConfig: Failed to replace the host file: GLE=";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> whole;
        for (int w = 0; w < kWriters; ++w) {
            whole.push_back(
                ExpectedFile("", "r" + std::to_string(round) + "w" + std::to_string(w), ""));
        }
        // What a reader may find meanwhile: the file of the round before or
        // one of this round's, never a part of one (and, once there, the
        // file is never missing).
        std::string before = ReadFileBytes(hostFile_);
        std::atomic<bool> stop(false);
        std::vector<std::string> seen;
        std::thread reader([&] {
            bool present = !before.empty();
            while (!stop) {
                std::string now = ReadFileBytes(hostFile_);
                if (!now.empty() || present) {
                    present = true;
                    if (now != before && std::find(whole.begin(), whole.end(), now) == whole.end())
                        seen.push_back(now);
                }
                Sleep(1);
            }
        });
        std::vector<std::unique_ptr<Debuggee>> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.push_back(std::make_unique<Debuggee>(
                QuoteArg(BinPath(L"orvex.exe")) + L" -connecthost -hostid r" +
                    std::to_wstring(round) + L"w" + std::to_wstring(w),
                30000));
        }
        std::vector<DebuggeeResult> runs;
        for (auto& writer : writers) runs.push_back(writer->Finish());
        stop = true;
        reader.join();
        EXPECT_EQ(seen.size(), 0u) << "not a whole host file: " << seen[0];
        std::vector<std::string> wrote;
        for (int w = 0; w < kWriters; ++w) {
            SCOPED_TRACE("writer " + std::to_string(w));
            const DebuggeeResult& run = runs[w];
            ASSERT_TRUE(run.started);
            ASSERT_FALSE(run.timedOut);
            EXPECT_EQ(run.exitCode, 0u);
            std::vector<std::string> said = HostFileLines(run.messages);
            if (said.empty()) {
                wrote.push_back(whole[w]);
                continue;
            }
            ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
            EXPECT_EQ(said[0].substr(0, refused.size()), refused) << said[0];
        }
        EXPECT_FALSE(wrote.empty());
        EXPECT_NE(std::find(wrote.begin(), wrote.end(), ReadFileBytes(hostFile_)), wrote.end());
        EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::wstring>{L"host.xml"});
    }
}

TEST_F(OrvexHost, HostConfigPathIsReadInto260Bytes) {
    std::string base = Narrow(dir_.path());
    std::string exact = base + std::string(259 - base.size(), 'p');  // 260 bytes with the NUL
    SetHostConfig(exact);
    EXPECT_EQ(Text(orvex::ReadHostConfigPath()), exact);
    SetHostConfig(exact + "q");
    EXPECT_EQ(Text(orvex::ReadHostConfigPath()), "");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppServer, L"HostConfig");
    EXPECT_EQ(Text(orvex::ReadHostConfigPath()), "");
}

TEST_F(OrvexHost, CompletionIsSignalledOnceTheFileIsInPlace) {
    std::wstring ready = dir_ / L"ready";
    Child events =
        Start(QuoteArg(BinPath(L"host_events.exe")) + L" --no-restart --ready " + QuoteArg(ready) +
              L" --check " + QuoteArg(hostFile_) + L" --timeout 20000");
    ASSERT_TRUE(events.process);
    for (int i = 0; i < 200 && !FileExists(ready); ++i) Sleep(25);
    ASSERT_TRUE(FileExists(ready));
    RunResult run = RunOrvex(BinPath(L"orvex.exe"), L"-installhost -hostid e");
    // No restart event: orvex ends at once.
    ASSERT_TRUE(run.finished);
    EXPECT_LT(run.elapsedMs, 5000u);
    EXPECT_EQ(events.Wait(10000), 0u);
    std::vector<Record> done = RecordsNamed(log_.records(), "host_events");
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1], (Record{"host_events", "complete", "present"}));
}

TEST_F(OrvexHost, UnsignalledRestartEventKeepsOrvexWaiting) {
    Handle complete(CreateEventW(nullptr, TRUE, FALSE, L"Global\\VLHOST_INSTALL_COMPLETE_EVENT"));
    Handle restart(CreateEventW(nullptr, TRUE, FALSE, L"Global\\VLONLINE_REBOOT_EVENT"));
    ASSERT_TRUE(complete);
    ASSERT_TRUE(restart);
    RunResult run =
        RunOrvex(BinPath(L"orvex.exe"), L"-installhost -hostid w", Input::None, "", 3000);
    EXPECT_FALSE(run.finished) << "orvex ended without the restart permission";
    EXPECT_EQ(WaitForSingleObject(complete.get(), 0), WAIT_OBJECT_0);
    EXPECT_NE(ReadFileBytes(hostFile_).find("\t\t\t<hostid>w</hostid>\n"), std::string::npos);
}

}  // namespace
