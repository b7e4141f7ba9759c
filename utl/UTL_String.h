// UTL_String: the one string type of Webstarter and orvex.
//
// A string holds its text in one primary representation, narrow (bytes in the
// ANSI code page, CP_ACP) or wide (UTF-16), and converts to the other on
// request. Every failure is raised as UTL_Exception with one of the codes
// below; nothing returns an error value.
//
// The object layout is shared with the product's key library, which fills a
// UTL_String passed by reference: after the virtual table pointer come the
// wide buffer, the narrow buffer, the length and the representation, each 32
// bits wide in the 32-bit build (asserted in UTL_String.cpp). Buffers come
// from the C heap (malloc/free) so that a module sharing the C runtime can
// fill and free them.
#pragma once

#include <cstdint>

// A UTF-16 code unit. wchar_t on Windows; a native build (Linux, where
// wchar_t has 32 bits) uses char16_t, so that its wide text is made of the
// same units, surrogates included, and no C library wide-text function can
// read it as 32-bit characters.
#ifdef _WIN32
using UTL_WideChar = wchar_t;
#else
using UTL_WideChar = char16_t;
#endif

enum UTL_ErrorCode : int32_t {
    UTL_ERR_API_FAILED = 1,
    UTL_ERR_NO_MEMORY = 3,
    UTL_ERR_INVALID_KIND = 4,
    UTL_ERR_NO_NARROW_BUFFER = 5,
    UTL_ERR_NO_WIDE_BUFFER = 6,
    UTL_ERR_INSUFFICIENT_BUFFER = 8,
    UTL_ERR_TO_WIDE_MISMATCH = 9,
    UTL_ERR_NO_UNICODE_TRANSLATION = 12,
    UTL_ERR_TO_NARROW_SIZE = 13,
    UTL_ERR_TO_NARROW_MISMATCH = 14,
    UTL_ERR_BAD_REPRESENTATION = 15,
};

class UTL_Exception {
public:
    UTL_Exception() : code_(0) {}
    explicit UTL_Exception(int32_t code) : code_(code) {}
    UTL_Exception(const UTL_Exception& other) : code_(other.code_) {}
    UTL_Exception& operator=(const UTL_Exception& other) {
        code_ = other.code_;
        return *this;
    }
    virtual ~UTL_Exception() { code_ = 0; }

    int32_t getCode() const { return code_; }

private:
    int32_t code_;
};

class UTL_String {
public:
    // Search result for "not found" (-1 read as a signed value).
    static constexpr uint32_t NOT_FOUND = 0xFFFFFFFFu;
    static constexpr int32_t NARROW = 1;
    static constexpr int32_t WIDE = 2;

    // The empty narrow string.
    UTL_String();
    // Narrow primary; null gives the empty narrow string.
    UTL_String(const char* text);
    // Wide primary; null gives an empty string of representation 2 without
    // buffers.
    UTL_String(const UTL_WideChar* text);
    // Same representation and length; always allocates a primary buffer of
    // length + 1 units, also for an empty source. Code 15 for a source with a
    // bad representation.
    UTL_String(const UTL_String& other);
    // Narrow decimal text of the value ("%d").
    explicit UTL_String(int value);
    virtual ~UTL_String();

    uint32_t getLength() const { return length_; }
    int32_t getKind() const { return kind_; }

    // The text in the asked representation. For the primary one the buffer
    // itself, valid until the string changes; for the other one a converted
    // copy that is rebuilt on every call and valid until the next converting
    // call of the same kind, a change or destruction. Length 0 gives a shared
    // empty text. Codes 5/6 when the primary buffer is missing, 13/14 or
    // 1/8/9/12 when conversion fails (the primary text stays intact), 15 for
    // a bad representation.
    const char* getNarrow() const;
    const UTL_WideChar* getWide() const;
    operator const char*() const { return getNarrow(); }
    operator const UTL_WideChar*() const { return getWide(); }

    // Units the text needs in representation 1 or 2 (code 4 otherwise); the
    // length itself for the primary representation, 0 for an empty string.
    uint32_t convertedLength(int32_t kind) const;

    // Assignment adopts the source's representation; an empty source leaves
    // the empty narrow string.
    UTL_String& operator=(const UTL_String& other);
    UTL_String& operator+=(const UTL_String& other);
    // The left operand's representation; the right operand's text is
    // converted to it.
    UTL_String operator+(const UTL_String& right) const;
    void clear();

    // At most count units from start; empty narrow when start > length.
    UTL_String substring(uint32_t start, uint32_t count) const;
    // Without one pair of enclosing double quotes.
    UTL_String unquote() const;

    // Case-sensitive. Strings of the same representation compare unit by
    // unit; a narrow and a wide string compare after widening the narrow one
    // through the ANSI code page.
    bool operator==(const UTL_String& other) const;
    bool operator!=(const UTL_String& other) const { return !(*this == other); }

    // Lowest index >= start where pattern occurs, or NOT_FOUND.
    uint32_t find(const UTL_String& pattern, uint32_t start) const;
    // Lowest index >= start whose narrow character is c, or NOT_FOUND.
    uint32_t find(char c, uint32_t start) const;
    // Highest index >= lowerBound where pattern occurs, or NOT_FOUND.
    uint32_t findLast(const UTL_String& pattern, uint32_t lowerBound) const;
    bool startsWith(const UTL_String& prefix) const;
    bool endsWith(const UTL_String& suffix) const;

private:
    bool matchesAt(uint32_t index, const UTL_String& pattern) const;
    void copyPrimary(const UTL_String& source);

    // Field order and widths are part of the key library's interface.
    mutable UTL_WideChar* wide_;
    mutable char* narrow_;
    uint32_t length_;
    int32_t kind_;

    friend struct UTL_StringLayout;
};
