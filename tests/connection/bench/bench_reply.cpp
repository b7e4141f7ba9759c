// The least a native-messaging host can do for orvex's handshake: write the
// same 25 framed bytes to standard output.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    static const char reply[] = "\x15\0\0\0\"version=5.0.2.24620\"";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), reply, 25, &written, nullptr);
    return 0;
}
