// Webstarter: a windowless program that starts the portal client and the
// native client. Everything lives in the launcher library.
#include <winsock2.h>
#include <windows.h>

#include "entry.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    return runWebstarter(commandLine);
}
