// The least a program can do for orvex -connecthost: write the same host
// file (its bytes given in a file) to the path given.
//   bench_hostfile <target> <bytes file>
#include <windows.h>

#include <cstdlib>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 3) return 1;
    HANDLE source =
        CreateFileA(__argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE) return 2;
    std::vector<char> bytes(GetFileSize(source, nullptr));
    DWORD n = 0;
    ReadFile(source, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(source);
    HANDLE target = CreateFileA(__argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (target == INVALID_HANDLE_VALUE) return 3;
    WriteFile(target, bytes.data(), n, &n, nullptr);
    CloseHandle(target);
    return 0;
}
