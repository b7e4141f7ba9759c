// Stand-in for the native client. It records its whole command line and the
// arguments that CommandLineToArgvW makes of it, appended as one block to the
// file named by ORVEX_NATIVE_CLIENT_RECORD (UTF-8):
//   CMD <command line>
//   ARGC <n>
//   ARG <argument>      (n lines, the program name first)
//   END
// Without the variable it only ends, which is what the benchmark wants.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "standin_text.h"

namespace {


}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t recordPath[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"ORVEX_NATIVE_CLIENT_RECORD", recordPath, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return 0;

    const wchar_t* commandLine = GetCommandLineW();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
    std::string block = "CMD " + toUtf8(commandLine) + "\n";
    block += "ARGC " + std::to_string(argc) + "\n";
    for (int i = 0; argv != nullptr && i < argc; ++i) block += "ARG " + toUtf8(argv[i]) + "\n";
    block += "END\n";
    if (argv != nullptr) LocalFree(argv);

    // One write in append mode, so that two clients started at once do not
    // mix their blocks.
    HANDLE file = CreateFileW(recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    DWORD written = 0;
    BOOL ok = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
    CloseHandle(file);
    return ok ? 0 : 3;
}
