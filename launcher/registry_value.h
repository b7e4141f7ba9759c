// The product's registry values that Webstarter reads, and the one way it
// reads them.
#pragma once

#include <string>

// Written by the product's setup under HKEY_LOCAL_MACHINE.
constexpr const char kServerKeyPath[] = "SOFTWARE\\Orvex\\Orvex Server";
constexpr const char kAppServerKeyPath[] = "SOFTWARE\\Orvex\\Orvex Server\\AppServer";
constexpr const char kPortalClientValue[] = "PortalClient";
constexpr const char kRootPathValue[] = "RootPath";
constexpr const char kClientValue[] = "Client";
constexpr const char kHostConfigValue[] = "HostConfig";

// Size of the buffer a value is read into, terminator included.
constexpr unsigned kRegistryValueBufferSize = 260;

enum class RegistryRead {
    Ok,
    KeyNotOpened,
    ValueMissing,  // cannot be read, or reads as the empty text
};

// Opens HKLM\keyPath with KEY_READ and reads valueName (any type) into a
// zero-filled 260-byte buffer as zero-terminated narrow text; the key is
// closed before returning. text is set only on Ok. A value of 260 bytes or
// more does not fit and counts as missing.
RegistryRead readServerValue(const char* keyPath, const char* valueName, std::string& text);

// readServerValue for a value that holds a path: a REG_EXPAND_SZ value has
// the environment variables in it expanded, as Windows programs read such a
// value, and the expanded text must fit in the same 260 bytes (a longer one
// counts as missing). A value of any other type is taken as it is stored.
RegistryRead readServerPathValue(const char* keyPath, const char* valueName, std::string& text);
