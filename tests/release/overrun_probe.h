// What overrun_probe.exe ends with, besides the system's
// STATUS_STACK_BUFFER_OVERRUN when the failure handler ends it.
#pragma once

#include <windows.h>

namespace overrun_probe {

// The overwritten return address was taken: the overrun went unnoticed.
const DWORD kReturnAddressTaken = 3;
// A checked copy wrote past its buffer and went on.
const DWORD kCopyNotStopped = 4;
// An exception handler was asked about the failure.
const DWORD kHandlerAsked = 5;
// Wrong command line, or the guard could not be written down.
const DWORD kUsage = 2;

// The exit code of a process that the failure handler ended.
const DWORD kStackBufferOverrun = 0xC0000409;

}  // namespace overrun_probe
