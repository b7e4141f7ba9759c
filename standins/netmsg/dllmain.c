/* A resource-only stand-in for netmsg.dll: its message table is loaded as
   data; the entry point only satisfies the loader. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
