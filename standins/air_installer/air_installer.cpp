// Stand-in for the Adobe AIR installer.
//
// It appends its command line and its CommandLineToArgvW split to the file
// named by ORVEX_AIR_INSTALLER_RECORD (UTF-8, "CMD", "ARGC", "ARG" lines and
// "END"). When ORVEX_AIR_INSTALL_SOURCE names a program, it "installs" the
// portal client by copying that program to the path in HKLM
// "SOFTWARE\Orvex\Orvex Server" "PortalClient", creating its folder. Exit
// code 0 after an installation or when there is nothing to install, 1 when
// the copy fails.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "standin_text.h"

namespace {

std::wstring portalClientPath() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvex\\Orvex Server", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    LONG status = RegQueryValueExW(key, L"PortalClient", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : std::wstring();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::wstring recordPath = env(L"ORVEX_AIR_INSTALLER_RECORD");
    if (!recordPath.empty()) recordStart(recordPath);

    std::wstring source = env(L"ORVEX_AIR_INSTALL_SOURCE");
    if (source.empty()) return 0;
    std::wstring target = portalClientPath();
    if (target.empty()) return 1;
    size_t slash = target.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        SHCreateDirectoryExW(nullptr, target.substr(0, slash).c_str(), nullptr);
    }
    return CopyFileW(source.c_str(), target.c_str(), FALSE) ? 0 : 1;
}
