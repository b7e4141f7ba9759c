// Stand-in for the product's key library. GenerateKey makes a real random
// key with the system's generator and keeps it (in memory, and in the file
// named by ORVEX_VKEYS_STORE when set, so that a later run finds it);
// GetPublicKey hands out its public text. ORVEX_VKEYS_PUBLIC, when set, is
// handed out instead (tests use it for texts that need escaping). Every
// call is recorded into ORVEX_STANDIN_LOG.
#include <windows.h>

#include <cstdio>
#include <string>

#define VKEYS_BUILDING
#include "standin_record.h"
#include "vkeys.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);  // RtlGenRandom

namespace {

constexpr size_t kKeyBytes = 32;
std::string g_key;  // hex text of the private key bytes

std::string Hex(const unsigned char* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string StoredKey() {
    if (!g_key.empty()) return g_key;
    std::wstring store = standin::EnvValue(L"ORVEX_VKEYS_STORE");
    if (store.empty()) return std::string();
    FILE* f = _wfopen(store.c_str(), L"rb");
    if (f == nullptr) return std::string();
    char text[2 * kKeyBytes + 1] = {};
    size_t n = std::fread(text, 1, 2 * kKeyBytes, f);
    std::fclose(f);
    if (n == 2 * kKeyBytes) g_key.assign(text, n);
    return g_key;
}

// Not a real key pair: the public text is a fixed transform of the private
// bytes, enough to show that the two belong together.
std::string PublicText(const std::string& key) {
    std::string reversed(key.rbegin(), key.rend());
    return "ovk1-" + reversed;
}

}  // namespace

void __cdecl GenerateKey() {
    unsigned char bytes[kKeyBytes];
    bool ok = SystemFunction036(bytes, sizeof bytes) != FALSE;
    g_key = ok ? Hex(bytes, sizeof bytes) : std::string();
    std::wstring store = standin::EnvValue(L"ORVEX_VKEYS_STORE");
    if (ok && !store.empty()) {
        FILE* f = _wfopen(store.c_str(), L"wb");
        if (f != nullptr) {
            std::fwrite(g_key.data(), 1, g_key.size(), f);
            std::fclose(f);
        }
    }
    standin::Record({"vkeys.GenerateKey", ok ? "ok" : "failed"});
}

bool GetPublicKey(UTL_String& key) {
    standin::Record({"vkeys.GetPublicKey", key.getLength() == 0 ? "empty" : "not empty"});
    std::wstring forced = standin::EnvValue(L"ORVEX_VKEYS_PUBLIC");
    if (!forced.empty()) {
        key = UTL_String(forced.c_str());
        return true;
    }
    std::string stored = StoredKey();
    if (stored.empty()) return false;
    key = UTL_String(PublicText(stored).c_str());
    return true;
}
