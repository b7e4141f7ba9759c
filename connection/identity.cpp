#include "identity.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "unique_resource.h"

namespace orvex {

namespace {

constexpr ULONG kInitialAdapterBufferBytes = 15360;
constexpr int kMaxAdapterQueries = 3;
constexpr int kVirtualMachinePenalty = 10;

// The system libraries used only here are loaded only in the host modes:
// loading user32, the sockets library and the adapter library costs a
// windowless start more than all the rest of its work.
class SystemLibrary {
  public:
    explicit SystemLibrary(const wchar_t* name) : module_(LoadLibraryW(name)) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    template <typename Fn>
    Fn get(const char* name) const {
        if (!module_) return nullptr;
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    }

  private:
    win32::UniqueModule module_;
};

int SystemMetric(int index) {
    SystemLibrary user32(L"user32.dll");
    auto get = user32.get<int(WINAPI*)(int)>("GetSystemMetrics");
    return get != nullptr ? get(index) : 0;
}

}  // namespace

// Lower is better: each zero half byte adds one, so an address full of zeros loses to a more
// varied one. Example: 00 50 56 0A 1B 2C with length 6 gets 10 for its prefix, 2 for 00, 1 for 50
// and 1 for 0A, 14 in all.
int AdapterScore(const AdapterAddress& adapter) {
    int score = 0;
    if (adapter.bytes[0] == 0x00 && adapter.bytes[1] == 0x50 && adapter.bytes[2] == 0x56) {
        score += kVirtualMachinePenalty;
    }
    // The field holds 8 bytes whatever length an adapter states.
    uint32_t n = adapter.length < sizeof adapter.bytes ? adapter.length : sizeof adapter.bytes;
    for (uint32_t i = 0; i < n; ++i) {
        if ((adapter.bytes[i] & 0x0F) == 0) ++score;
        if ((adapter.bytes[i] & 0xF0) == 0) ++score;
    }
    return score;
}

UTL_String ChooseHardwareId(const std::vector<AdapterAddress>& adapters) {
    UTL_String result("0");
    // Above any possible score (at most 16 for 8 bytes, plus the penalty of 10), so the first
    // adapter with an address is taken.
    int best = 100;
    for (const AdapterAddress& adapter : adapters) {
        if (adapter.length == 0) continue;
        int score = AdapterScore(adapter);
        // Strictly less: on equal scores the earlier adapter in the list stays.
        if (score < best) {
            best = score;
            char text[16];
            std::snprintf(text, sizeof text, "%.2X%.2X%.2X%.2X%.2X%.2X", adapter.bytes[0],
                          adapter.bytes[1], adapter.bytes[2], adapter.bytes[3], adapter.bytes[4],
                          adapter.bytes[5]);
            result = UTL_String(text);
        }
    }
    return result;
}

UTL_String GetHardwareId() {
    SystemLibrary iphlpapi(L"iphlpapi.dll");
    auto getAdapters =
        iphlpapi.get<ULONG(WINAPI*)(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES, PULONG)>(
            "GetAdaptersAddresses");
    if (getAdapters == nullptr) return UTL_String("0");
    ULONG size = kInitialAdapterBufferBytes;
    // On overflow the call has stored the needed size in size, and the next round allocates that
    // much. The adapter list can grow in between, so a second try may overflow too; after three
    // the id is "0".
    for (int call = 1; call <= kMaxAdapterQueries; ++call) {
        void* buffer = std::malloc(size);
        if (buffer == nullptr) return UTL_String("0");
        auto* first = static_cast<IP_ADAPTER_ADDRESSES*>(buffer);
        ULONG result = getAdapters(AF_UNSPEC, GAA_FLAG_INCLUDE_PREFIX, nullptr, first, &size);
        if (result == ERROR_BUFFER_OVERFLOW) {
            std::free(buffer);
            continue;
        }
        if (result != NO_ERROR) {
            std::free(buffer);
            return UTL_String("0");
        }
        // The list's entries lie inside buffer, so they are copied out before it is freed.
        std::vector<AdapterAddress> adapters;
        for (IP_ADAPTER_ADDRESSES* a = first; a != nullptr; a = a->Next) {
            AdapterAddress entry = {};
            static_assert(sizeof entry.bytes == sizeof a->PhysicalAddress, "8-byte field");
            std::memcpy(entry.bytes, a->PhysicalAddress, sizeof entry.bytes);
            entry.length = a->PhysicalAddressLength;
            adapters.push_back(entry);
        }
        std::free(buffer);
        return ChooseHardwareId(adapters);
    }
    return UTL_String("0");
}

UTL_String GetHostDisplayName() {
    SystemLibrary ws2_32(L"ws2_32.dll");
    auto startup = ws2_32.get<int(WINAPI*)(WORD, WSADATA*)>("WSAStartup");
    auto cleanup = ws2_32.get<int(WINAPI*)()>("WSACleanup");
    auto getHostName = ws2_32.get<int(WINAPI*)(char*, int)>("gethostname");
    if (startup == nullptr || cleanup == nullptr || getHostName == nullptr) return UTL_String();
    // Windows answers gethostname only after WSAStartup (WSANOTINITIALISED
    // otherwise), so the host name would always be empty without it.
    WSADATA data;
    if (startup(MAKEWORD(2, 2), &data) != 0) return UTL_String();
    char name[260] = {};
    int result = getHostName(name, sizeof name);
    // Pairs with the successful WSAStartup and comes before the result is tested, so both outcomes
    // release it.
    cleanup();
    if (result == SOCKET_ERROR) return UTL_String();
    name[sizeof name - 1] = 0;
    return UTL_String(name);
}

const char* OsEdition(const OsVersionData& d) {
    if (d.platformId != VER_PLATFORM_WIN32_NT) return "Unknown Consumer Windows";
    bool workstation = d.productType == VER_NT_WORKSTATION;
    if (d.major == 5 && d.minor == 1) return "Windows XP";
    // Version 5.2 covers both 64-bit XP and Server 2003, so the number alone does not decide.
    if (d.major == 5 && d.minor == 2) {
        if (workstation && d.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
            return "Windows XP Professional";
        }
        return d.serverR2 == 0 ? "Windows Server 2003" : "Windows Server 2003 R2";
    }
    if (d.major == 6 && d.minor == 0) return workstation ? "Windows Vista" : "Windows Server 2008";
    if (d.major == 6 && d.minor == 1) return workstation ? "Windows 7" : "Windows Server 2008 R2";
    if (d.major == 6 && d.minor == 2) return workstation ? "Windows 8" : "Windows Server 2012";
    if (d.major == 6 && d.minor == 3) return workstation ? "Windows 8.1" : "Windows Server 2012 R2";
    // Versions with no case above, such as 10.0, get the bare name.
    return "Windows";
}

UTL_String OsDisplayName(const OsVersionData& d) {
    UTL_String name(OsEdition(d));
    if (d.servicePackMajor > 0)
        name += UTL_String(" SP") + UTL_String(static_cast<int>(d.servicePackMajor));
    // A 32-bit process under WOW64 runs on 64-bit Windows, hence x64: Windows 7 with service pack
    // 1 then reads "Windows 7 SP1 x64". A failed query adds no suffix.
    if (d.wow64Known) name += UTL_String(d.wow64 == TRUE ? " x64" : " x86");
    return name;
}

UTL_String GetOsDisplayName() {
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // From Windows 8.1 on, the version this call reports depends on the program's manifest.
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version));
#pragma GCC diagnostic pop
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    OsVersionData d = {};
    d.platformId = version.dwPlatformId;
    d.major = version.dwMajorVersion;
    d.minor = version.dwMinorVersion;
    d.productType = version.wProductType;
    d.servicePackMajor = version.wServicePackMajor;
    d.processorArchitecture = system.wProcessorArchitecture;
    // OsEdition reads this for 5.2 only, so other versions are spared loading user32; if the
    // metric cannot be asked for, the 0 reads as not R2.
    if (d.major == 5 && d.minor == 2) d.serverR2 = SystemMetric(SM_SERVERR2);
    BOOL wow64 = FALSE;
    d.wow64Known = IsWow64Process(GetCurrentProcess(), &wow64) != FALSE;
    d.wow64 = wow64;
    return OsDisplayName(d);
}

}  // namespace orvex
