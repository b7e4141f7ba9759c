// The conversions between the ANSI code page and UTF-16 that UTL_String
// makes, apart from the calls that make them: on Windows they are
// MultiByteToWideChar and WideCharToMultiByte with CP_ACP and flags 0, no
// default character (ansi_code_page.cpp); a native build links another
// implementation with the same contract.
#pragma once

#include <cstdint>

#include "UTL_String.h"

namespace utl {

// The system errors that a failed conversion can leave (ERROR_... on Windows).
constexpr uint32_t kErrorInsufficientBuffer = 122;
constexpr uint32_t kErrorNoUnicodeTranslation = 1113;

// Converts length bytes of narrow text into at most capacity UTF-16 units.
// Capacity 0 asks only for the number of units the text needs. Returns the
// units written (or needed); 0 on failure, with the reason in
// LastConversionError().
int NarrowToWide(const char* text, int length, UTL_WideChar* out, int capacity);

// The same from length UTF-16 units to at most capacity bytes of narrow
// text; a character the code page lacks takes its default character.
int WideToNarrow(const UTL_WideChar* text, int length, char* out, int capacity);

// The error of the conversion call that failed last on this thread
// (GetLastError on Windows).
uint32_t LastConversionError();

}  // namespace utl
