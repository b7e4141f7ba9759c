// Stands in for the program the shell starts to open a document: it records
// its command line in <document>.opened beside the document, or, started
// with no argument (a downloaded program run by the shell), in
// <its own path>.ran. The test that registered it reads the file.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

void Record(const std::wstring& path, const wchar_t* commandLine) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    int n = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, &bytes[0], n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const wchar_t* commandLine = GetCommandLineW();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
    if (argv != nullptr && argc >= 2) {
        Record(std::wstring(argv[1]) + L".opened", commandLine);
    } else {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        Record(std::wstring(self) + L".ran", commandLine);
    }
    if (argv != nullptr) LocalFree(argv);
    return 0;
}
