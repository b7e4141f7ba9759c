/* A resource-only library: an entry point that does nothing, no imports,
   no C runtime, like the product's own resource library. */
#include <windows.h>

BOOL WINAPI VsessresEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
