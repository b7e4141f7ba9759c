// The ANSI code page of the native build: utl's conversions (ansi_code_page.h)
// with the contract of MultiByteToWideChar and WideCharToMultiByte, over a
// code page that a fuzz target picks. Double-byte code pages are left to the
// tests under Wine, which has the real tables.
#pragma once

#include <cstdint>

namespace native_code_page {

enum class CodePage {
    // Windows-1252: one byte per character; the five bytes it leaves
    // undefined stand for U+0081, U+008D, U+008F, U+0090 and U+009D, as on
    // Windows. A character it lacks becomes "?" (Windows may take a similar
    // one instead).
    k1252,
    // UTF-8 (65001): an ill-formed sequence reads as U+FFFD, one for each
    // maximal part of a sequence; a lone surrogate is written as U+FFFD.
    kUtf8,
};

void Select(CodePage codePage);

// Failures that the next conversion call in one direction meets, so that the
// callers' error paths run: the sizing call (capacity 0) fails with the
// given error, or the converting call writes one unit less than asked.
enum class Direction { kToWide, kToNarrow };
void FailNextSizing(Direction direction, uint32_t error);
void ShortenNextConversion(Direction direction);
// Forgets the failures that no call has met.
void ClearFailures();

}  // namespace native_code_page
