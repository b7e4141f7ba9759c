// OrvexRdCli: takes over one downloaded document (its path is the only
// argument), saves it where the user chooses and opens it as configured.
#include <windows.h>

#include "document_flow.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    return RunReceiver(commandLine);
}
