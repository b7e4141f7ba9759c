// The least a native-client start can do: read "Client" and start it with
// the same command line Webstarter would build from these arguments.
// Built a second time with TAKE_FOREGROUND, it first takes the foreground
// with a hidden window the way Webstarter does, which is the cost of
// Webstarter's job that a bare start does not have.
#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
#ifdef TAKE_FOREGROUND
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "BenchWindow";
    RegisterClassExA(&windowClass);
    HWND window = CreateWindowExA(0, "BenchWindow", nullptr, 0x20, 0, 0, 0, 0, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    HWND foreground = GetForegroundWindow();
    DWORD thisThread = GetCurrentThreadId();
    DWORD foregroundThread = GetWindowThreadProcessId(foreground, nullptr);
    AttachThreadInput(thisThread, foregroundThread, TRUE);
    SetForegroundWindow(window);
    AttachThreadInput(thisThread, foregroundThread, FALSE);
    BringWindowToTop(window);
#endif
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvex\\Orvex Server", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    char path[260] = {};
    DWORD size = sizeof path;
    LONG status =
        RegQueryValueExA(key, "Client", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return 0;
    std::string line = std::string("\"") + path + "\" " + commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &process)) {
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}
