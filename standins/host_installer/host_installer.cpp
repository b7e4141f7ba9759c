// Stand-in for the product's host installer: records its whole command line
// into ORVEX_STANDIN_LOG and exits with ORVEX_INSTALLER_EXIT (default 0),
// after ORVEX_INSTALLER_DELAY_MS milliseconds (default 0), so that a test can
// see whether it was waited for.
#include <windows.h>

#include <cwchar>

#include "standin_record.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::wstring delay = standin::EnvValue(L"ORVEX_INSTALLER_DELAY_MS");
    if (!delay.empty()) Sleep(static_cast<DWORD>(std::wcstoul(delay.c_str(), nullptr, 10)));
    standin::Record({"host_installer", standin::Utf8(GetCommandLineW())});
    std::wstring code = standin::EnvValue(L"ORVEX_INSTALLER_EXIT");
    return code.empty() ? 0 : static_cast<int>(std::wcstol(code.c_str(), nullptr, 10));
}
