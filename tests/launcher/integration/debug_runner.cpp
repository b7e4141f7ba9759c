// Runs a program under the debugger and prints every message it writes with
// OutputDebugStringA on standard output, one "[debug] " line each; ends with
// the program's exit code. Used by the demo:
//   webstarter_debug_runner.exe <program> [arguments...]
#include <windows.h>

#include <cstdio>
#include <string>

#include "debuggee.h"

int main() {
    // Everything after this program's own name, untouched.
    const wchar_t* line = GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line != L'\0' && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    if (*line == L'\0') {
        std::fprintf(stderr, "usage: webstarter_debug_runner <program> [arguments...]\n");
        return 2;
    }
    orvex_test::Debuggee debuggee(line, 120000);
    orvex_test::DebuggeeResult result = debuggee.Finish();
    for (std::string text : result.messages) {
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::printf("[debug] %s\n", text.c_str());
    }
    if (!result.started) {
        std::fprintf(stderr, "could not start the program\n");
        return 2;
    }
    if (result.timedOut) std::printf("[debug] (killed after the time limit)\n");
    std::fflush(stdout);
    return static_cast<int>(result.exitCode);
}
