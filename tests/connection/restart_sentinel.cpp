// A windowed process that lives until the session ends: Wine's restart must
// end it.
//   restart_sentinel <file written at WM_ENDSESSION> <file written once the
//   window is up>
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::wstring g_endFile;

// Agrees to the session's end when asked, then creates the file on WM_ENDSESSION only if w is
// nonzero, since zero means that the end was called off.
LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_QUERYENDSESSION) return TRUE;
    if (message == WM_ENDSESSION && w) {
        // The file stays empty; its existence is the whole signal.
        HANDLE f =
            CreateFileW(g_endFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    int argc = 0;
    // Parsed from the wide command line, because WinMain's own argument is an ANSI string.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc > 1) g_endFile = argv[1];
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"OrvexRestartSentinel";
    RegisterClassW(&wc);
    CreateWindowW(wc.lpszClassName, L"sentinel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                  nullptr, nullptr, instance, nullptr);
    // Must stay after CreateWindowW: whoever waits for this file could otherwise end the session
    // before there is a window to receive the messages.
    if (argc > 2) {
        HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
