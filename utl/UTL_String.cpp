#include "UTL_String.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ansi_code_page.h"

// The key library reads and writes these fields directly. offsetof on a
// polymorphic class is conditionally supported; GCC gives the real offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct UTL_StringLayout {
    // The checks bind only where pointers have 4 bytes; elsewhere the first half of each condition
    // is true. There the vptr and four fields of 4 bytes each make up the 20 bytes.
    static_assert(sizeof(void*) != 4 || offsetof(UTL_String, wide_) == 4, "wide buffer after vptr");
    static_assert(sizeof(void*) != 4 || offsetof(UTL_String, narrow_) == 8, "narrow buffer second");
    static_assert(sizeof(void*) != 4 || offsetof(UTL_String, length_) == 12, "length third");
    static_assert(sizeof(void*) != 4 || offsetof(UTL_String, kind_) == 16, "representation fourth");
    static_assert(sizeof(void*) != 4 || sizeof(UTL_String) == 20, "no further fields");
};
#pragma GCC diagnostic pop

namespace {

// Four zero bytes: the empty narrow and the empty wide text.
const uint32_t kEmptyText = 0;

const char* emptyNarrow() { return reinterpret_cast<const char*>(&kEmptyText); }
const UTL_WideChar* emptyWide() { return reinterpret_cast<const UTL_WideChar*>(&kEmptyText); }

// count leaves out the terminator; the extra unit for it is added here, but writing it is left to
// the caller. malloc is required because the buffers are released with std::free.
template <typename Unit>
Unit* allocateUnits(uint32_t count) {
    void* p = std::malloc((static_cast<size_t>(count) + 1) * sizeof(Unit));
    if (p == nullptr) throw UTL_Exception(UTL_ERR_NO_MEMORY);
    return static_cast<Unit*>(p);
}

// With count 0 the source is not touched and may be null; the result is still a buffer of its own
// holding just the terminator.
template <typename Unit>
Unit* duplicateUnits(const Unit* source, uint32_t count) {
    Unit* p = allocateUnits<Unit>(count);
    if (count != 0) std::memcpy(p, source, count * sizeof(Unit));
    p[count] = 0;
    return p;
}

using WideTraits = std::char_traits<UTL_WideChar>;

// Units up to the first zero unit of either text are equal (wcscmp == 0).
bool sameWideText(const UTL_WideChar* a, const UTL_WideChar* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The field can also be written from outside this class, so it is checked before it decides which
// buffer to read.
void checkKind(int32_t kind) {
    if (kind != UTL_String::NARROW && kind != UTL_String::WIDE) {
        throw UTL_Exception(UTL_ERR_BAD_REPRESENTATION);
    }
}

}  // namespace

UTL_String::UTL_String() : wide_(nullptr), narrow_(nullptr), length_(0), kind_(NARROW) {}

// A null text gives an empty string without a buffer, while "" gets a buffer of one unit. Readers
// must therefore accept a null buffer when length_ is 0.
UTL_String::UTL_String(const char* text)
    : wide_(nullptr), narrow_(nullptr), length_(0), kind_(NARROW) {
    if (text == nullptr) return;
    uint32_t n = static_cast<uint32_t>(std::strlen(text));
    narrow_ = duplicateUnits(text, n);
    length_ = n;
}

UTL_String::UTL_String(const UTL_WideChar* text)
    : wide_(nullptr), narrow_(nullptr), length_(0), kind_(WIDE) {
    if (text == nullptr) return;
    uint32_t n = static_cast<uint32_t>(WideTraits::length(text));
    wide_ = duplicateUnits(text, n);
    length_ = n;
}

// The kind is checked before anything is allocated, since no destructor runs when this constructor
// throws. copyPrimary leaves kind_ alone, so it is set here.
UTL_String::UTL_String(const UTL_String& other)
    : wide_(nullptr), narrow_(nullptr), length_(0), kind_(NARROW) {
    checkKind(other.kind_);
    kind_ = other.kind_;
    copyPrimary(other);
}

UTL_String::UTL_String(int value) : UTL_String() {
    char scratch[32];
    // The longest value, -2147483648, takes 11 characters and a terminator, well within the 32
    // bytes.
    std::snprintf(scratch, sizeof scratch, "%d", value);
    *this = UTL_String(scratch);
}

UTL_String::~UTL_String() {
    std::free(wide_);
    std::free(narrow_);
}

// A fresh primary buffer of length + 1 units holding the source's primary
// text; the source's converted copy is not taken.
void UTL_String::copyPrimary(const UTL_String& source) {
    // Both buffers of this object must still be null, because the new pointer is stored without
    // freeing an old one.
    if (source.kind_ == NARROW) {
        if (source.length_ != 0 && source.narrow_ == nullptr) {
            throw UTL_Exception(UTL_ERR_NO_NARROW_BUFFER);
        }
        narrow_ = duplicateUnits(source.narrow_, source.length_);
    } else {
        if (source.length_ != 0 && source.wide_ == nullptr) {
            throw UTL_Exception(UTL_ERR_NO_WIDE_BUFFER);
        }
        wide_ = duplicateUnits(source.wide_, source.length_);
    }
    length_ = source.length_;
}

uint32_t UTL_String::convertedLength(int32_t kind) const {
    if (kind != NARROW && kind != WIDE) throw UTL_Exception(UTL_ERR_INVALID_KIND);
    checkKind(kind_);
    if (kind == kind_) return length_;
    if (length_ == 0) return 0;
    if (kind == NARROW) {
        if (wide_ == nullptr) throw UTL_Exception(UTL_ERR_NO_WIDE_BUFFER);
        int n = utl::WideToNarrow(wide_, static_cast<int>(length_), nullptr, 0);
        if (n <= 0) throw UTL_Exception(UTL_ERR_TO_NARROW_SIZE);
        return static_cast<uint32_t>(n);
    }
    if (narrow_ == nullptr) throw UTL_Exception(UTL_ERR_NO_NARROW_BUFFER);
    int n = utl::NarrowToWide(narrow_, static_cast<int>(length_), nullptr, 0);
    if (n <= 0) {
        uint32_t error = utl::LastConversionError();
        if (error == utl::kErrorInsufficientBuffer) {
            throw UTL_Exception(UTL_ERR_INSUFFICIENT_BUFFER);
        }
        if (error == utl::kErrorNoUnicodeTranslation) {
            throw UTL_Exception(UTL_ERR_NO_UNICODE_TRANSLATION);
        }
        throw UTL_Exception(UTL_ERR_API_FAILED);
    }
    return static_cast<uint32_t>(n);
}

const char* UTL_String::getNarrow() const {
    if (kind_ == NARROW) {
        if (length_ == 0) return emptyNarrow();
        if (narrow_ == nullptr) throw UTL_Exception(UTL_ERR_NO_NARROW_BUFFER);
        return narrow_;
    }
    if (kind_ != WIDE) throw UTL_Exception(UTL_ERR_BAD_REPRESENTATION);
    if (length_ == 0) return emptyNarrow();
    if (wide_ == nullptr) throw UTL_Exception(UTL_ERR_NO_WIDE_BUFFER);
    std::free(narrow_);
    narrow_ = nullptr;
    uint32_t n = convertedLength(NARROW);
    char* converted = allocateUnits<char>(n);
    converted[n] = 0;
    int written =
        utl::WideToNarrow(wide_, static_cast<int>(length_), converted, static_cast<int>(n));
    if (written != static_cast<int>(n)) {
        std::free(converted);
        throw UTL_Exception(UTL_ERR_TO_NARROW_MISMATCH);
    }
    narrow_ = converted;
    return narrow_;
}

const UTL_WideChar* UTL_String::getWide() const {
    if (kind_ == WIDE) {
        if (length_ == 0) return emptyWide();
        if (wide_ == nullptr) throw UTL_Exception(UTL_ERR_NO_WIDE_BUFFER);
        return wide_;
    }
    if (kind_ != NARROW) throw UTL_Exception(UTL_ERR_BAD_REPRESENTATION);
    if (length_ == 0) return emptyWide();
    if (narrow_ == nullptr) throw UTL_Exception(UTL_ERR_NO_NARROW_BUFFER);
    std::free(wide_);
    wide_ = nullptr;
    uint32_t n = convertedLength(WIDE);
    UTL_WideChar* converted = allocateUnits<UTL_WideChar>(n);
    converted[n] = 0;
    int written =
        utl::NarrowToWide(narrow_, static_cast<int>(length_), converted, static_cast<int>(n));
    if (written != static_cast<int>(n)) {
        std::free(converted);
        throw UTL_Exception(UTL_ERR_TO_WIDE_MISMATCH);
    }
    wide_ = converted;
    return wide_;
}

void UTL_String::clear() {
    std::free(wide_);
    std::free(narrow_);
    wide_ = nullptr;
    narrow_ = nullptr;
    length_ = 0;
    kind_ = NARROW;
}

UTL_String& UTL_String::operator=(const UTL_String& other) {
    if (other.length_ == 0) {
        clear();
        return *this;
    }
    checkKind(other.kind_);
    // The existing primary buffer holds at least length + 1 units, so it is
    // reused when the source fits.
    if (kind_ != other.kind_ || length_ < other.length_) clear();
    if (other.kind_ == NARROW) {
        if (other.narrow_ == nullptr) throw UTL_Exception(UTL_ERR_NO_NARROW_BUFFER);
        kind_ = NARROW;
        std::free(wide_);
        wide_ = nullptr;
        if (narrow_ == nullptr) {
            narrow_ = allocateUnits<char>(other.length_);
            length_ = 0;
        }
        if (narrow_ != other.narrow_) std::memmove(narrow_, other.narrow_, other.length_);
        length_ = other.length_;
        narrow_[length_] = 0;
    } else {
        if (other.wide_ == nullptr) throw UTL_Exception(UTL_ERR_NO_WIDE_BUFFER);
        kind_ = WIDE;
        std::free(narrow_);
        narrow_ = nullptr;
        if (wide_ == nullptr) {
            wide_ = allocateUnits<UTL_WideChar>(other.length_);
            length_ = 0;
        }
        if (wide_ != other.wide_) {
            std::memmove(wide_, other.wide_, other.length_ * sizeof(UTL_WideChar));
        }
        length_ = other.length_;
        wide_[length_] = 0;
    }
    return *this;
}

UTL_String& UTL_String::operator+=(const UTL_String& other) {
    // The sum is complete before this object changes, so s += s works.
    UTL_String joined = *this + other;
    *this = joined;
    return *this;
}

UTL_String UTL_String::operator+(const UTL_String& right) const {
    if (right.length_ == 0) return UTL_String(*this);
    checkKind(kind_);
    UTL_String result;
    result.kind_ = kind_;
    // The right operand is converted whole: with a multi-byte code page its
    // converted text can have another unit count than its own length.
    if (kind_ == NARROW) {
        const char* tail = right.getNarrow();
        uint32_t k = right.kind_ == NARROW ? right.length_ : right.convertedLength(NARROW);
        char* buffer = allocateUnits<char>(length_ + k);
        if (length_ != 0) std::memcpy(buffer, narrow_, length_);
        std::memcpy(buffer + length_, tail, k);
        buffer[length_ + k] = 0;
        result.narrow_ = buffer;
        result.length_ = length_ + k;
    } else {
        const UTL_WideChar* tail = right.getWide();
        uint32_t k = right.kind_ == WIDE ? right.length_ : right.convertedLength(WIDE);
        UTL_WideChar* buffer = allocateUnits<UTL_WideChar>(length_ + k);
        if (length_ != 0) std::memcpy(buffer, wide_, length_ * sizeof(UTL_WideChar));
        std::memcpy(buffer + length_, tail, k * sizeof(UTL_WideChar));
        buffer[length_ + k] = 0;
        result.wide_ = buffer;
        result.length_ = length_ + k;
    }
    return result;
}

UTL_String UTL_String::substring(uint32_t start, uint32_t count) const {
    UTL_String result;
    // A start equal to the length is allowed and gives an empty string of the same kind; a start
    // beyond it gives a default, narrow one.
    if (start > length_) return result;
    checkKind(kind_);
    uint32_t available = length_ - start;
    // Comparing with the rest avoids start + count, which could wrap for a huge count. With length
    // 5, start 3 and count 10, the rest is 2 and n becomes 2.
    uint32_t n = count < available ? count : available;
    result.kind_ = kind_;
    if (kind_ == NARROW) {
        result.narrow_ = duplicateUnits(n != 0 ? narrow_ + start : emptyNarrow(), n);
    } else {
        result.wide_ = duplicateUnits(n != 0 ? wide_ + start : emptyWide(), n);
    }
    result.length_ = n;
    return result;
}

UTL_String UTL_String::unquote() const {
    if (length_ < 2) return UTL_String(*this);
    checkKind(kind_);
    bool quoted = kind_ == NARROW ? (narrow_[0] == '"' && narrow_[length_ - 1] == '"')
                                  : (wide_[0] == '"' && wide_[length_ - 1] == '"');
    return quoted ? substring(1, length_ - 2) : UTL_String(*this);
}

bool UTL_String::operator==(const UTL_String& other) const {
    if (length_ == 0 && other.length_ == 0) return true;
    if (length_ != other.length_) return false;
    if (this == &other) return true;
    checkKind(kind_);
    checkKind(other.kind_);
    if (kind_ == other.kind_) return matchesAt(0, other);
    const UTL_String& narrowSide = kind_ == NARROW ? *this : other;
    const UTL_String& wideSide = kind_ == NARROW ? other : *this;
    return sameWideText(narrowSide.getWide(), wideSide.getWide());
}

// Same-representation comparison of pattern with the units at index, without
// building a substring. The caller makes sure the pattern fits.
bool UTL_String::matchesAt(uint32_t index, const UTL_String& pattern) const {
    uint32_t n = pattern.length_;
    if (n == 0) return true;
    if (kind_ == NARROW) return std::memcmp(narrow_ + index, pattern.getNarrow(), n) == 0;
    return WideTraits::compare(wide_ + index, pattern.getWide(), n) == 0;
}

uint32_t UTL_String::find(const UTL_String& pattern, uint32_t start) const {
    // Must come before the subtraction, which is unsigned and would wrap for a longer pattern.
    if (length_ < pattern.length_) return NOT_FOUND;
    uint32_t last = length_ - pattern.length_;
    // An empty pattern needs no conversion and matches at once, so the result is start as long as
    // start is not beyond the length.
    bool sameKind = kind_ == pattern.kind_ || pattern.length_ == 0;
    for (uint32_t i = start; i <= last; ++i) {
        if (sameKind ? matchesAt(i, pattern) : substring(i, pattern.length_) == pattern) return i;
    }
    return NOT_FOUND;
}

uint32_t UTL_String::findLast(const UTL_String& pattern, uint32_t lowerBound) const {
    if (length_ < pattern.length_) return NOT_FOUND;
    bool sameKind = kind_ == pattern.kind_ || pattern.length_ == 0;
    // i is tested before it is decremented, so the body sees each index from the last fitting one
    // down to lowerBound, and a bound of 0 ends cleanly. For "ab" in "abcab", i begins at 4, the
    // body sees 3 first and returns it.
    for (uint32_t i = length_ - pattern.length_ + 1; i-- > lowerBound;) {
        if (sameKind ? matchesAt(i, pattern) : substring(i, pattern.length_) == pattern) return i;
    }
    return NOT_FOUND;
}

uint32_t UTL_String::find(char c, uint32_t start) const {
    if (length_ == 0) return NOT_FOUND;
    // Fetched once ahead of the loop, because each call on a wide string converts the whole text
    // again.
    const char* text = getNarrow();
    // A wide string's narrow form can be shorter than its length.
    uint32_t end = kind_ == NARROW ? length_ : static_cast<uint32_t>(std::strlen(text));
    for (uint32_t i = start; i < end && i < length_; ++i) {
        if (text[i] == c) return i;
    }
    return NOT_FOUND;
}

bool UTL_String::startsWith(const UTL_String& prefix) const {
    // A prefix longer than the text needs no check: substring stops at the end, and the differing
    // lengths make the comparison false. An empty prefix gives true.
    return substring(0, prefix.length_) == prefix;
}

bool UTL_String::endsWith(const UTL_String& suffix) const {
    // Keeps the unsigned subtraction below from wrapping. For ".xml" at the end of "report.xml",
    // the start is 10 - 4 = 6.
    if (suffix.length_ > length_) return false;
    return substring(length_ - suffix.length_, suffix.length_) == suffix;
}
