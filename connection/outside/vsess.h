// The product's session engine, bound when orvex loads (import library made
// from vsess.def). orvex hands it every command line it does not handle
// itself.
#pragma once

#ifdef VSESS_BUILDING
#define VSESS_API extern "C" __declspec(dllexport)
#else
#define VSESS_API extern "C" __declspec(dllimport)
#endif

// Leaves a session instantiator in *instantiator (null before the call).
VSESS_API int __cdecl createSessionInstantiator(void** instantiator);

// Starts a session from a connection command line. orvex passes: the command
// line, null, an empty text, five zeros and the instantiator.
VSESS_API int __cdecl startExW(const wchar_t* commandLine, void* reserved1,
                               const wchar_t* reserved2, int reserved3, int reserved4,
                               int reserved5, int reserved6, int reserved7, void* instantiator);
