// The least a native-messaging host can do for orvex's handshake: write the
// same 25 framed bytes to standard output.
//
// Built a second time with BOUND_LIKE_ORVEX (bench_reply_bound): then it also
// binds vsess and vkeys at load time and loads vsessres.dll by name, as
// orvex's handshake must. Under Wine every such library costs a start a few
// milliseconds, whatever it holds; against that program the ratio shows what
// orvex's own work costs.
#include <windows.h>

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
    HMODULE resources = LoadLibraryA("vsessres.dll");
    if (resources != nullptr) FreeLibrary(resources);
#endif
    static const char reply[] = "\x15\0\0\0\"version=5.0.2.24620\"";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), reply, 25, &written, nullptr);
    return 0;
}
