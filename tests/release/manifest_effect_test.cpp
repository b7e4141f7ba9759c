// What a manifest changes in a running program. GetVersionExA reports 6.2
// ("Windows 8") to every program without a supportedOS entry for Windows 8.1
// or 10 on any later Windows; orvex names the host's Windows from that
// report in the host file. orvex.exe and the same program built without its
// manifest are run on a system that says it is Windows 10.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "orvex_runner.h"
#include "test_support.h"

namespace {

const LPCWSTR kManifestType = MAKEINTRESOURCEW(24);  // RT_MANIFEST, wide

using namespace orvex_test;

const wchar_t kAppServer[] = L"SOFTWARE\\Orvex\\Orvex Server\\AppServer";

// Points "HostConfig" at a file for the life of the object; what was there
// comes back afterwards.
class ScopedHostConfig {
  public:
    explicit ScopedHostConfig(const std::wstring& path) {
        DWORD size = sizeof old_;
        had_ = RegGetValueW(HKEY_LOCAL_MACHINE, kAppServer, L"HostConfig", RRF_RT_REG_SZ, nullptr,
                            old_, &size) == ERROR_SUCCESS;
        Set(path.c_str());
    }
    ~ScopedHostConfig() {
        if (had_) {
            Set(old_);
        } else {
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kAppServer, L"HostConfig");
        }
    }
    ScopedHostConfig(const ScopedHostConfig&) = delete;
    ScopedHostConfig& operator=(const ScopedHostConfig&) = delete;

  private:
    static void Set(const wchar_t* path) {
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppServer, L"HostConfig", REG_SZ, path,
                        static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
    }
    bool had_ = false;
    wchar_t old_[MAX_PATH] = {};
};

bool HasManifest(const std::wstring& exe) {
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return false;
    const bool found = FindResourceW(module, MAKEINTRESOURCEW(1), kManifestType) != nullptr;
    FreeLibrary(module);
    return found;
}

std::string Element(const std::string& xml, const std::string& name) {
    const std::string open = "<" + name + ">";
    const size_t start = xml.find(open);
    const size_t end = xml.find("</" + name + ">");
    if (start == std::string::npos || end == std::string::npos) return "<missing>";
    return xml.substr(start + open.size(), end - start - open.size());
}

// The operating-system name that a copy of `program` writes.
std::string HostFileOsName(const TempDir& dir, const std::wstring& program, bool withManifest) {
    const std::wstring name = L"copy_of_" + program;
    const std::wstring exe = dir / name;
    if (!CopyFileW(BinPath(program).c_str(), exe.c_str(), FALSE)) return "<not copied>";
    if (HasManifest(exe) != withManifest) return "<wrong manifest state>";
    const std::wstring hostFile = dir / (name + L".xml");
    ScopedHostConfig config(hostFile);
    ReportedWindowsVersion windows10(name, L"win10");
    RunResult run = RunOrvex(exe, L"-connecthost");
    if (!run.finished) return "<orvex did not end>";
    return Element(ReadFileBytes(hostFile), "os");
}

std::string Edition(const std::string& osName) {
    for (const char* bitness : {" x86", " x64"}) {
        const std::string suffix = bitness;
        if (osName.size() >= suffix.size() &&
            osName.compare(osName.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return osName.substr(0, osName.size() - suffix.size());
        }
    }
    return osName;
}

TEST(ManifestEffect, OrvexNamesWindows10AsItIsInsteadOfWindows8) {
    if (!UnderWine()) GTEST_SKIP() << "needs Wine's per-program Windows version";
    TempDir dir;
    for (const wchar_t* library : {L"vsess.dll", L"vkeys.dll"}) {
        ASSERT_TRUE(CopyFileW(BinPath(library).c_str(), (dir / library).c_str(), FALSE));
    }
    EXPECT_EQ(Edition(HostFileOsName(dir, L"orvex_unmanifested.exe", false)), "Windows 8");
    EXPECT_EQ(Edition(HostFileOsName(dir, L"orvex.exe", true)), "Windows");
}

}  // namespace
