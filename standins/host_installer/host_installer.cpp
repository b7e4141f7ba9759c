// Stand-in for the product's host installer: records its whole command line
// into ORVEX_STANDIN_LOG and exits with ORVEX_INSTALLER_EXIT (default 0),
// after ORVEX_INSTALLER_DELAY_MS milliseconds (default 0), so that a test can
// see whether it was waited for.
#include <windows.h>

#include <cwchar>

#include "standin_record.h"

namespace {

long EnvNumber(const wchar_t* name) {
    wchar_t* text = standin::EnvValue(name);
    long value = text != nullptr ? std::wcstol(text, nullptr, 10) : 0;
    std::free(text);
    return value;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    long delay = EnvNumber(L"ORVEX_INSTALLER_DELAY_MS");
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    char* line = standin::Utf8(GetCommandLineW());
    const char* fields[] = {"host_installer", line};
    standin::Record(fields, 2);
    std::free(line);
    return static_cast<int>(EnvNumber(L"ORVEX_INSTALLER_EXIT"));
}
