// The product's host key library, bound when orvex loads (import library
// made from vkeys.def).
#pragma once

#include "UTL_String.h"

#ifdef VKEYS_BUILDING
#define VKEYS_API __declspec(dllexport)
#else
#define VKEYS_API __declspec(dllimport)
#endif

// Makes and keeps a new host key.
extern "C" VKEYS_API void __cdecl GenerateKey();

// Fills key with the public text of the kept host key. The library assigns
// into the caller's UTL_String, so both sides must share UTL_String's layout
// and the C runtime's heap.
VKEYS_API bool GetPublicKey(UTL_String& key);
