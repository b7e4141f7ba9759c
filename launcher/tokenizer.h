// Splits a text into tokens for the option parsers.
#pragma once

#include <cstdint>
#include <vector>

#include "UTL_String.h"

class Tokenizer {
public:
    explicit Tokenizer(const UTL_String& text);

    // The next token: leading delimiters are skipped, a double-quoted section
    // is kept whole (unless the delimiters hold the double quote) and the
    // token then loses one pair of enclosing quotes. Empty at the end (and
    // for a token that was only a pair of quotes; atEnd tells them apart).
    UTL_String nextToken(const UTL_String& delimiters);
    // The narrow character at position of the text; 0 beyond its narrow form.
    char charAt(uint32_t position);
    // True once every unit of the text has been read.
    bool atEnd() const { return position_ >= text_.getLength(); }

private:
    UTL_String text_;
    uint32_t position_;
    // The narrow form of text_, made once: converting a wide text per
    // character would make a long command line quadratic.
    UTL_String narrow_;
    // Positions of every double quote in narrow_, ascending.
    std::vector<uint32_t> quotes_;
};
