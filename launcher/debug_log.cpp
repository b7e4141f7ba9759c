#include "debug_log.h"

#include <cstdarg>

#include "debug_output.h"

void debugLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    win32::WriteDebugMessage(format, args);
    va_end(args);
}
