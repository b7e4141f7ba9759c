// Test helper: what a Tokenizer makes of a whole text.
#pragma once

#include <string>
#include <vector>

#include "tokenizer.h"

// Every token up to the end of the text, as narrow text.
inline std::vector<std::string> AllTokens(const UTL_String& text, const char* delimiters) {
    Tokenizer tokenizer(text);
    std::vector<std::string> out;
    const UTL_String set(delimiters);
    for (;;) {
        UTL_String token = tokenizer.nextToken(set);
        if (token.getLength() == 0 && tokenizer.atEnd()) break;
        out.push_back(token.getNarrow());
    }
    return out;
}
