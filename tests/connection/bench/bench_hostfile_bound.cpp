// bench_hostfile with the libraries orvex -connecthost cannot do without:
// vsess and vkeys bound at load time, and the adapter and sockets libraries
// that the machine identity comes from; the file is flushed to disk, as
// orvex does before it renames its file into place.
//   bench_hostfile_bound <target> <bytes file>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "vkeys.h"
#include "vsess.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    volatile int never = 0;
    if (never) {
        createSessionInstantiator(nullptr);
        GenerateKey();
    }
    for (const wchar_t* name : {L"iphlpapi.dll", L"ws2_32.dll"}) {
        HMODULE module = LoadLibraryW(name);
        if (module != nullptr) FreeLibrary(module);
    }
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
    FlushFileBuffers(target);
    CloseHandle(target);
    return 0;
}
