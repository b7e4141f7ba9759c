// What the host record says about this machine: a hardware identifier from
// a network adapter's physical address, the host name and the Windows
// edition with service pack and bitness. None of them fails outward.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "UTL_String.h"

namespace orvex {

// One adapter's physical-address field (always 8 bytes) and its stated
// length.
struct AdapterAddress {
    uint8_t bytes[8];
    uint32_t length;
};

// The identifier of the lowest-scoring adapter: 10 points for an address
// beginning 00 50 56 (virtual machine adapters), one per zero nibble of the
// stated bytes; earlier adapters win ties, adapters without an address are
// skipped. Twelve upper-case hex digits of the first six bytes, or "0".
UTL_String ChooseHardwareId(const std::vector<AdapterAddress>& adapters);
int AdapterScore(const AdapterAddress& adapter);

// GetAdaptersAddresses (at most 3 calls as the size grows), then
// ChooseHardwareId; "0" when it fails.
UTL_String GetHardwareId();

// gethostname, or empty.
UTL_String GetHostDisplayName();

// What GetOsDisplayName reads from the system.
struct OsVersionData {
    DWORD platformId;
    DWORD major;
    DWORD minor;
    BYTE productType;
    WORD servicePackMajor;
    WORD processorArchitecture;  // GetSystemInfo
    int serverR2;                // GetSystemMetrics(SM_SERVERR2), asked only for 5.2
    bool wow64Known;             // IsWow64Process succeeded
    BOOL wow64;                  // and what it reported
};

// Edition (first matching row of the edition table), " SP<n>" when a
// service pack is installed, and " x64" (IsWow64Process reported exactly
// TRUE) or " x86" when the bitness is known.
UTL_String OsDisplayName(const OsVersionData& data);
const char* OsEdition(const OsVersionData& data);
UTL_String GetOsDisplayName();

}  // namespace orvex
