// bench_reply with the libraries orvex's handshake cannot do without: vsess
// and vkeys bound at load time and vsessres.dll loaded by name. Under Wine
// every such library costs a start a few milliseconds, whatever it holds;
// against this program the ratio shows what orvex's own work costs.
#include <windows.h>

#include "vkeys.h"
#include "vsess.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    volatile int never = 0;
    if (never) {
        createSessionInstantiator(nullptr);
        GenerateKey();
    }
    HMODULE resources = LoadLibraryA("vsessres.dll");
    if (resources != nullptr) FreeLibrary(resources);
    static const char reply[] = "\x15\0\0\0\"version=5.0.2.24620\"";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), reply, 25, &written, nullptr);
    return 0;
}
