#include "tokenizer.h"

#include <algorithm>
#include <cstring>

Tokenizer::Tokenizer(const UTL_String& text)
    : text_(text), position_(0), narrow_(text_.getNarrow()) {
    const char* narrow = narrow_.getNarrow();
    for (uint32_t i = 0; i < narrow_.getLength(); ++i) {
        if (narrow[i] == '"') quotes_.push_back(i);
    }
}

char Tokenizer::charAt(uint32_t position) {
    if (position >= narrow_.getLength()) return 0;
    return narrow_.getNarrow()[position];
}

UTL_String Tokenizer::nextToken(const UTL_String& delimiters) {
    // Membership as UTL_String::find(char) sees it: the bytes of the narrow
    // form, never its terminator.
    const char* set = delimiters.getNarrow();
    const size_t setLength = std::strlen(set);
    auto isDelimiter = [&](char c) {
        return setLength != 0 &&
               std::memchr(set, static_cast<unsigned char>(c), setLength) != nullptr;
    };

    const uint32_t length = text_.getLength();
    while (position_ < length && isDelimiter(charAt(position_))) ++position_;
    const uint32_t start = position_;

    const uint32_t none = UTL_String::NOT_FOUND;
    uint32_t q1 = none;
    uint32_t q2 = none;
    bool quoteSeen = false;
    if (!isDelimiter('"')) {
        auto first = std::lower_bound(quotes_.begin(), quotes_.end(), start);
        if (first != quotes_.end()) {
            q1 = *first;
            quoteSeen = true;
            if (first + 1 != quotes_.end()) q2 = *(first + 1);
        }
    }

    while (position_ < length) {
        if (position_ == q1 && q2 != none) position_ = q2;
        if (isDelimiter(charAt(position_))) break;
        ++position_;
    }

    UTL_String token = text_.substring(start, position_ - start);
    return quoteSeen ? token.unquote() : token;
}
