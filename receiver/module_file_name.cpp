#include "module_file_name.h"

CModuleFileName::CModuleFileName() : module_(GetModuleHandleW(nullptr)) {
    wchar_t buffer[kCapacity] = {};
    DWORD copied = GetModuleFileNameW(module_, buffer, kCapacity);
    path_ = AcceptModulePath(buffer, copied, kCapacity);
}

CModuleFileName::~CModuleFileName() = default;

std::wstring CModuleFileName::AcceptModulePath(const wchar_t* buffer, DWORD copied,
                                               DWORD capacity) {
    // GetModuleFileNameW returns the full capacity when it had to cut the
    // path (and, before Vista, leaves it without a terminator).
    if (buffer == nullptr || copied == 0 || copied >= capacity) return std::wstring();
    return std::wstring(buffer, copied);
}
