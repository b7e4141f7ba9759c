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

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    wchar_t recordPath[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"ORVEX_NATIVE_CLIENT_RECORD", recordPath, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return 0;
    return recordStart(recordPath) ? 0 : 2;
}
