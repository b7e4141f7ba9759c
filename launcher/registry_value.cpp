#include "registry_value.h"

#include <windows.h>

#include "unique_resource.h"

RegistryRead readServerValue(const char* keyPath, const char* valueName, std::string& text) {
    win32::UniqueRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, key.out()) != ERROR_SUCCESS) {
        return RegistryRead::KeyNotOpened;
    }
    char buffer[kRegistryValueBufferSize] = {};
    DWORD size = sizeof buffer;
    if (RegQueryValueExA(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS) {
        return RegistryRead::ValueMissing;
    }
    // A string stored without its terminator can fill all 260 bytes; the
    // text must still end inside the buffer.
    buffer[sizeof buffer - 1] = '\0';
    if (buffer[0] == '\0') return RegistryRead::ValueMissing;
    text = buffer;
    return RegistryRead::Ok;
}
