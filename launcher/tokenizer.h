// Splits a text into tokens for the option parsers.
#pragma once

#include <cstdint>

#include "UTL_String.h"

class Tokenizer {
public:
    explicit Tokenizer(const UTL_String& text);

    // The next token: leading delimiters are skipped, a double-quoted section
    // is kept whole (unless the delimiters hold the double quote) and the
    // token then loses one pair of enclosing quotes. Empty at the end.
    UTL_String nextToken(const UTL_String& delimiters);
    // The narrow character at position of the text.
    char charAt(uint32_t position);

private:
    UTL_String text_;
    uint32_t position_;
};
