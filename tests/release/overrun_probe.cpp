// A program of the hardened build that overruns its own stack on purpose.
//   overrun_probe unchecked   an array overrun up to and past the return
//                             address, in a function without the protector
//   overrun_probe checked     the same in a function with it
//   overrun_probe copy        a checked strcpy (_FORTIFY_SOURCE) past its
//                             buffer
//   overrun_probe guard FILE  writes the stack protector's guard, as a
//                             constructor saw it and as main sees it (in a
//                             build with the protector)
// The overwritten return address points at ReturnAddressTaken, which ends
// the process with its own code; a vectored exception handler ends it with
// another, so that the exit code tells where the run ended.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "overrun_probe.h"

#if ORVEX_STACK_PROTECTOR
extern "C" void* __stack_chk_guard;
#endif

namespace {

// How many pointers are written from the start of a 16-byte array: past
// the guard, the saved registers and the return address above it.
volatile int overrunWords = 16;

// Out of the compiler's sight, so that the copy is checked when it runs.
const char* volatile longText = "far more than eight characters";

#if ORVEX_STACK_PROTECTOR
void* guardAtConstructor = nullptr;
struct GuardWitness {
    GuardWitness() { guardAtConstructor = __stack_chk_guard; }
} guardWitness;

int WriteGuard(const char* path) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) return overrun_probe::kUsage;
    std::fprintf(file, "%p %p\n", guardAtConstructor, __stack_chk_guard);
    return std::fclose(file) == 0 ? 0 : overrun_probe::kUsage;
}
#endif

extern "C" void ReturnAddressTaken() {
    TerminateProcess(GetCurrentProcess(), overrun_probe::kReturnAddressTaken);
}

LONG CALLBACK AnyException(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), overrun_probe::kHandlerAsked);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Inlined, so that the array and the return address are those of the
// caller's frame.
[[gnu::always_inline]] inline void FillWithReturnAddresses(char* buffer) {
    void* volatile* slots = reinterpret_cast<void* volatile*>(buffer);
    for (int i = 0; i < overrunWords; ++i) {
        slots[i] = reinterpret_cast<void*>(&ReturnAddressTaken);
    }
    asm volatile("" : : "r"(buffer) : "memory");
}

[[gnu::noinline, gnu::no_stack_protector]] void UncheckedOverrun() {
    char buffer[16];
    FillWithReturnAddresses(buffer);
}

[[gnu::noinline]] void CheckedOverrun() {
    char buffer[16];
    FillWithReturnAddresses(buffer);
}

// Never returns: when the copy is not stopped, the process ends here,
// before the frame's own check could see the overrun.
[[gnu::noinline]] void CheckedCopy(const char* text) {
    char buffer[8];
    std::strcpy(buffer, text);
    asm volatile("" : : "r"(buffer) : "memory");
    TerminateProcess(GetCurrentProcess(), overrun_probe::kCopyNotStopped);
}

}  // namespace

int main(int argc, char** argv) {
    AddVectoredExceptionHandler(1, AnyException);
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "unchecked") == 0) {
        UncheckedOverrun();
    } else if (std::strcmp(mode, "checked") == 0) {
        CheckedOverrun();
    } else if (std::strcmp(mode, "copy") == 0) {
        CheckedCopy(longText);
    }
#if ORVEX_STACK_PROTECTOR
    if (std::strcmp(mode, "guard") == 0 && argc > 2) return WriteGuard(argv[2]);
#endif
    return overrun_probe::kUsage;
}
