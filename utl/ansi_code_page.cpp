#include "ansi_code_page.h"

#include <windows.h>

static_assert(utl::kErrorInsufficientBuffer == ERROR_INSUFFICIENT_BUFFER, "Windows error code");
static_assert(utl::kErrorNoUnicodeTranslation == ERROR_NO_UNICODE_TRANSLATION,
              "Windows error code");

namespace utl {

int NarrowToWide(const char* text, int length, UTL_WideChar* out, int capacity) {
    return MultiByteToWideChar(CP_ACP, 0, text, length, out, capacity);
}

int WideToNarrow(const UTL_WideChar* text, int length, char* out, int capacity) {
    return WideCharToMultiByte(CP_ACP, 0, text, length, out, capacity, nullptr, nullptr);
}

uint32_t LastConversionError() { return GetLastError(); }

}  // namespace utl
