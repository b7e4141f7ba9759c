/* The stack protector's guard and its two failure handlers, in place of
   those of the compiler's libssp. libssp's guard comes with a constructor
   that seeds it through the CryptoAPI, which loads bcrypt.dll, crypt32.dll
   and a cryptographic service provider (rsaenh.dll) into every module that
   links it, at every start. Defining all three symbols here keeps libssp's
   object out of the link; its checked string and memory calls
   (__memcpy_chk and the like) stay, and fail through __chk_fail below.

   The guard is taken from RtlGenRandom (advapi32's SystemFunction036),
   which needs no provider, in a TLS callback: the loader calls a module's
   TLS callbacks for DLL_PROCESS_ATTACH before its entry point, so before
   the C runtime's start-up code, every constructor and main or DllMain, and
   no function that checks the guard is on the stack when it changes. This
   file is built without the stack protector for the same reason: a checked
   function that set the guard would fail its own check on return. */
#include <windows.h>

#include <stdint.h>

BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length); /* RtlGenRandom */

/* Until the callback has run (it always runs before our code does), a value
   with a zero byte, which string copies stop at. */
void* __stack_chk_guard = (void*)(uintptr_t)0xff0a0000u;

/* Not in this toolchain's headers. */
#define ORVEX_PF_FASTFAIL_AVAILABLE 23
#define ORVEX_FAST_FAIL_STACK_COOKIE_CHECK_FAILURE 2
#define ORVEX_FAST_FAIL_RANGE_CHECK_FAILURE 8
#define ORVEX_STATUS_STACK_BUFFER_OVERRUN 0xC0000409u

/* Only when RtlGenRandom fails: what differs from one process to the next. */
static uintptr_t FallbackGuard(void) {
    FILETIME now;
    LARGE_INTEGER counter;
    GetSystemTimeAsFileTime(&now);
    QueryPerformanceCounter(&counter);
    uintptr_t value = now.dwLowDateTime ^ now.dwHighDateTime;
    value ^= GetCurrentProcessId() ^ (GetCurrentThreadId() << 16) ^ GetTickCount();
    value ^= counter.LowPart ^ counter.HighPart ^ (uintptr_t)&counter;
    return value;
}

static void NTAPI SeedStackGuard(PVOID module, DWORD reason, PVOID reserved) {
    (void)module;
    (void)reserved;
    /* Once per process: a new value on a thread's attach would fail every
       checked function on the other threads' stacks. */
    if (reason != DLL_PROCESS_ATTACH) return;
    uintptr_t value = 0;
    if (!SystemFunction036(&value, sizeof value)) value = FallbackGuard();
    __stack_chk_guard = (void*)value;
}

/* The C runtime's TLS directory (_tls_used) runs the callbacks between
   .CRT$XLA and .CRT$XLZ in the order of their section names: XLB comes
   before the runtime's own (XLC and later). */
extern const IMAGE_TLS_DIRECTORY _tls_used;
__attribute__((section(".CRT$XLB"), used)) static PIMAGE_TLS_CALLBACK seedStackGuardCallback =
    SeedStackGuard;
/* Keeps the runtime's TLS directory in a module that would have none. */
__attribute__((used)) static const void* const tlsDirectory = &_tls_used;

/* Ends the process at once: nothing of the overrun frame runs again, and no
   exception handler is asked (on x86 the handlers' records live on the
   stack that was overrun). Windows 8 and later (and Wine) end the process
   on the fast-fail interrupt, report it, and give the exit code
   STATUS_STACK_BUFFER_OVERRUN; earlier systems lack it, and the process
   ends with the same code through TerminateProcess. */
__attribute__((noreturn)) static void EndAtOnce(unsigned int code) {
    if (IsProcessorFeaturePresent(ORVEX_PF_FASTFAIL_AVAILABLE)) {
        __asm__ __volatile__("int $0x29" : : "c"(code) : "memory");
    }
    TerminateProcess(GetCurrentProcess(), ORVEX_STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

/* A checked function found its guard overwritten before returning. */
__attribute__((noreturn)) void __stack_chk_fail(void) {
    EndAtOnce(ORVEX_FAST_FAIL_STACK_COOKIE_CHECK_FAILURE);
}

/* A checked string or memory call (_FORTIFY_SOURCE) would have written past
   the end of its buffer. */
__attribute__((noreturn)) void __chk_fail(void) { EndAtOnce(ORVEX_FAST_FAIL_RANGE_CHECK_FAILURE); }
