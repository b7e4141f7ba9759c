// A Winsock socket held like the other Win32 resources (unique_resource.h);
// apart, so that only a program that links Winsock includes it.
#pragma once

#include <winsock2.h>

#include "unique_resource.h"

namespace win32 {

struct SocketTraits {
    using Value = SOCKET;
    static Value Empty() { return INVALID_SOCKET; }
    static bool IsEmpty(Value s) { return s == INVALID_SOCKET; }
    // closesocket sets the Winsock error, which is the thread's last error.
    static void Close(Value s) { closesocket(s); }
};
using UniqueSocket = UniqueResource<SocketTraits>;

}  // namespace win32
