// The least a program can do for orvex -connecthost: write the same host
// file (its bytes given in a file) to the path given.
//   bench_hostfile <target> <bytes file>
//
// Built a second time with BOUND_LIKE_ORVEX (bench_hostfile_bound): then it
// also binds vsess and vkeys at load time, loads the adapter and sockets
// libraries that the machine identity comes from, and flushes the file to
// disk, as orvex does before it renames its file into place.
#include <windows.h>

#include <cstdlib>
#include <vector>

#ifdef BOUND_LIKE_ORVEX
#include "vkeys.h"
#include "vsess.h"
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef BOUND_LIKE_ORVEX
    volatile int never = 0;
    if (never) {
        createSessionInstantiator(nullptr);
        GenerateKey();
    }
    for (const wchar_t* name : {L"iphlpapi.dll", L"ws2_32.dll"}) {
        HMODULE module = LoadLibraryW(name);
        if (module != nullptr) FreeLibrary(module);
    }
#endif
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
#ifdef BOUND_LIKE_ORVEX
    FlushFileBuffers(target);
#endif
    CloseHandle(target);
    return 0;
}
