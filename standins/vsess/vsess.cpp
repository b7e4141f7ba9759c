// Stand-in for the product's session engine: records each call and its
// arguments and returns at once.
#include <cstdio>
#include <string>

#define VSESS_BUILDING
#include "standin_record.h"
#include "vsess.h"

namespace {

// What createSessionInstantiator hands out; startExW reports whether it got
// it back.
int g_instantiator = 0;

std::string Pointer(const void* p) {
    if (p == nullptr) return "null";
    if (p == &g_instantiator) return "instantiator";
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace

int __cdecl createSessionInstantiator(void** instantiator) {
    standin::Record({"vsess.createSessionInstantiator",
                     instantiator == nullptr ? "no slot" : Pointer(*instantiator)});
    if (instantiator != nullptr) *instantiator = &g_instantiator;
    return 0;
}

int __cdecl startExW(const wchar_t* commandLine, void* reserved1, const wchar_t* reserved2,
                     int reserved3, int reserved4, int reserved5, int reserved6, int reserved7,
                     void* instantiator) {
    std::vector<std::string> fields = {"vsess.startExW",
                                       commandLine ? standin::Utf8(commandLine) : "(null)",
                                       Pointer(reserved1),
                                       reserved2 ? "\"" + standin::Utf8(reserved2) + "\"" : "(null)"};
    for (int v : {reserved3, reserved4, reserved5, reserved6, reserved7}) {
        fields.push_back(std::to_string(v));
    }
    fields.push_back(Pointer(instantiator));
    standin::Record(fields);
    return 0;
}
