// orvex.exe: a windowless program; all of its work is in OrvexMain.
#include <windows.h>

#include "orvex_entry.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    return orvex::OrvexMain(commandLine);
}
