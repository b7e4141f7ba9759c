// Stand-in for the product's session engine: records each call and its
// arguments and returns at once.
#include <cstdio>
#include <cstdlib>

#define VSESS_BUILDING
#include "standin_record.h"
#include "vsess.h"

namespace {

// What createSessionInstantiator hands out; startExW reports whether it got
// it back.
int g_instantiator = 0;

// Turns a pointer into text that can be compared between runs: the address of g_instantiator
// differs from run to run, so it is written as a word. Other non-null pointers keep their raw
// address.
void Pointer(const void* p, char (&text)[32]) {
    if (p == nullptr) {
        std::snprintf(text, sizeof text, "null");
    } else if (p == &g_instantiator) {
        std::snprintf(text, sizeof text, "instantiator");
    } else {
        std::snprintf(text, sizeof text, "%p", p);
    }
}

}  // namespace

int __cdecl createSessionInstantiator(void** instantiator) {
    char slot[32] = "no slot";
    // The slot is read before it is overwritten below, so the record shows what the caller had put
    // there. A caller that passes a slot must therefore have set it to something first.
    if (instantiator != nullptr) Pointer(*instantiator, slot);
    const char* fields[] = {"vsess.createSessionInstantiator", slot};
    standin::Record(fields, 2);
    if (instantiator != nullptr) *instantiator = &g_instantiator;
    return 0;
}

int __cdecl startExW(const wchar_t* commandLine, void* reserved1, const wchar_t* reserved2,
                     int reserved3, int reserved4, int reserved5, int reserved6, int reserved7,
                     void* instantiator) {
    char* line = standin::Utf8(commandLine);
    char* text = standin::Utf8(reserved2);
    char p1[32], p9[32], quoted[64], numbers[5][16];
    Pointer(reserved1, p1);
    Pointer(instantiator, p9);
    // At most 60 bytes of text, two quotes and the terminator make 63, which fits in 64. A null
    // argument is recorded as (null) without quotes, so it differs from an empty string, recorded
    // as "".
    std::snprintf(quoted, sizeof quoted, text ? "\"%.60s\"" : "(null)", text ? text : "");
    const int values[5] = {reserved3, reserved4, reserved5, reserved6, reserved7};
    // The longest int, -2147483648, takes 11 characters and a terminator, within the 16 of each
    // row.
    for (int i = 0; i < 5; ++i) std::snprintf(numbers[i], sizeof numbers[i], "%d", values[i]);
    const char* fields[] = {"vsess.startExW",
                            line ? line : "(null)",
                            p1,
                            quoted,
                            numbers[0],
                            numbers[1],
                            numbers[2],
                            numbers[3],
                            numbers[4],
                            p9};
    standin::Record(fields, 10);
    // The converted strings are owned here and must outlive Record, because fields points into
    // them.
    std::free(line);
    std::free(text);
    return 0;
}
