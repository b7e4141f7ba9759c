// Stand-in for the product's key library. GenerateKey makes a real random
// key with the system's generator and keeps it (in memory, and in the file
// named by ORVEX_VKEYS_STORE when set, so that a later run finds it);
// GetPublicKey hands out its public text. ORVEX_VKEYS_PUBLIC, when set, is
// handed out instead (tests use it for texts that need escaping). Every
// call is recorded into ORVEX_STANDIN_LOG.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#define VKEYS_BUILDING
#include "standin_record.h"
#include "vkeys.h"

extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);  // RtlGenRandom

namespace {

constexpr size_t kKeyBytes = 32;
char g_key[2 * kKeyBytes + 1];  // hex text of the private key bytes, or empty

bool StoredKey() {
    if (g_key[0] != 0) return true;
    wchar_t* store = standin::EnvValue(L"ORVEX_VKEYS_STORE");
    if (store == nullptr) return false;
    FILE* f = _wfopen(store, L"rb");
    std::free(store);
    if (f == nullptr) return false;
    size_t n = std::fread(g_key, 1, 2 * kKeyBytes, f);
    std::fclose(f);
    g_key[n == 2 * kKeyBytes ? n : 0] = 0;
    return g_key[0] != 0;
}

}  // namespace

void __cdecl GenerateKey() {
    unsigned char bytes[kKeyBytes];
    bool ok = SystemFunction036(bytes, sizeof bytes) != FALSE;
    g_key[0] = 0;
    if (ok) {
        for (size_t i = 0; i < kKeyBytes; ++i) std::snprintf(g_key + 2 * i, 3, "%02x", bytes[i]);
        wchar_t* store = standin::EnvValue(L"ORVEX_VKEYS_STORE");
        FILE* f = store != nullptr ? _wfopen(store, L"wb") : nullptr;
        if (f != nullptr) {
            std::fwrite(g_key, 1, 2 * kKeyBytes, f);
            std::fclose(f);
        }
        std::free(store);
    }
    const char* fields[] = {"vkeys.GenerateKey", ok ? "ok" : "failed"};
    standin::Record(fields, 2);
}

bool GetPublicKey(UTL_String& key) {
    const char* fields[] = {"vkeys.GetPublicKey", key.getLength() == 0 ? "empty" : "not empty"};
    standin::Record(fields, 2);
    wchar_t* forced = standin::EnvValue(L"ORVEX_VKEYS_PUBLIC");
    if (forced != nullptr) {
        key = UTL_String(forced);
        std::free(forced);
        return true;
    }
    if (!StoredKey()) return false;
    // Not a real key pair: the public text is the private hex reversed, enough
    // to show that the two belong together.
    char text[5 + 2 * kKeyBytes + 1] = "ovk1-";
    for (size_t i = 0; i < 2 * kKeyBytes; ++i) text[5 + i] = g_key[2 * kKeyBytes - 1 - i];
    text[5 + 2 * kKeyBytes] = 0;
    key = UTL_String(text);
    return true;
}
