// UTL_String on single-byte (1252) and UTF-8 text, narrow and wide, against
// a plain reading of its header:
// - construction, copy and the converted text: the units given, and what
//   the code page makes of them; text the code page holds comes back whole;
// - substring at every start (up to one past the end) with counts 0, 1 and
//   around what is left;
// - find and findLast of a pattern at every start and bound, startsWith,
//   endsWith, find of a character, equality (same representation unit by
//   unit; narrow and wide after widening the narrow one), unquote;
// - concatenation, append and assignment, the left operand's (or the
//   source's) representation kept;
// - a conversion that fails raises its code and leaves the string as it
//   was, and the next conversion succeeds.
//
// Input (FuzzedDataProvider): code page, the two strings' representations
// and texts (a wide text as 16-bit units, little-endian), a failure to
// inject.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "UTL_String.h"
#include "ansi_code_page.h"
#include "fuzz_support.h"
#include "native_code_page.h"

namespace {

using native_code_page::Direction;
const uint32_t NF = UTL_String::NOT_FOUND;

// What a string must hold: its representation and its units.
struct Model {
    int32_t kind;
    std::string narrow;   // kind NARROW
    std::u16string wide;  // kind WIDE
    uint32_t length() const {
        return static_cast<uint32_t>(kind == UTL_String::NARROW ? narrow.size() : wide.size());
    }
    Model slice(uint32_t start, uint32_t count) const {
        if (kind == UTL_String::NARROW) return {kind, narrow.substr(start, count), {}};
        return {kind, {}, wide.substr(start, count)};
    }
};

std::u16string Widened(const std::string& narrow) {
    if (narrow.empty()) return {};
    const int n = utl::NarrowToWide(narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    utl::NarrowToWide(narrow.data(), static_cast<int>(narrow.size()), &out[0], n);
    return out;
}

std::string Narrowed(const std::u16string& wide) {
    if (wide.empty()) return {};
    const int n = utl::WideToNarrow(wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    std::string out(static_cast<size_t>(n), '\0');
    utl::WideToNarrow(wide.data(), static_cast<int>(wide.size()), &out[0], n);
    return out;
}

std::string Shown(const Model& m) {
    return (m.kind == UTL_String::NARROW ? "narrow " + fuzz::Shown(m.narrow)
                                         : "wide " + fuzz::Shown(m.wide));
}

std::string Shown(const UTL_String& s) {
    if (s.getKind() == UTL_String::NARROW) {
        return "narrow " + fuzz::Shown(std::string(s.getNarrow(), s.getLength()));
    }
    return "wide " + fuzz::Shown(std::u16string(s.getWide(), s.getLength()));
}

// What a check is about, told only when it fails: a text, or a function
// that makes it.
std::string Described(const std::string& what) { return what; }
template <typename Describe, typename = decltype(std::declval<Describe>()())>
std::string Described(const Describe& describe) {
    return describe();
}

// The string holds exactly the model: representation, length and units,
// terminated.
template <typename What>
void Expect(const UTL_String& s, const Model& m, const What& what) {
    FUZZ_REQUIRE(s.getKind() == m.kind && s.getLength() == m.length(),
                 Described(what) + ": " + std::to_string(s.getKind()) + "/" +
                     std::to_string(s.getLength()) + " instead of " + Shown(m));
    if (m.kind == UTL_String::NARROW) {
        const char* text = s.getNarrow();
        FUZZ_REQUIRE(
            std::memcmp(text, m.narrow.data(), m.narrow.size()) == 0 && text[m.narrow.size()] == 0,
            Described(what) + ": " + Shown(s) + " instead of " + Shown(m));
    } else {
        const UTL_WideChar* text = s.getWide();
        FUZZ_REQUIRE(std::u16string(text, m.wide.size()) == m.wide && text[m.wide.size()] == 0,
                     Described(what) + ": " + Shown(s) + " instead of " + Shown(m));
    }
}

UTL_String Make(const Model& m) {
    return m.kind == UTL_String::NARROW ? UTL_String(m.narrow.c_str()) : UTL_String(m.wide.c_str());
}

// Equality as the header reads: both empty; else the same length and the
// same units, a narrow text compared with a wide one after widening it.
bool Equal(const Model& a, const Model& b) {
    if (a.length() == 0 && b.length() == 0) return true;
    if (a.length() != b.length()) return false;
    if (a.kind == b.kind) return a.narrow == b.narrow && a.wide == b.wide;
    const Model& n = a.kind == UTL_String::NARROW ? a : b;
    const Model& w = a.kind == UTL_String::NARROW ? b : a;
    return Widened(n.narrow) == w.wide;
}

// The model's text in a representation.
Model As(const Model& m, int32_t kind) {
    if (m.kind == kind) return m;
    if (kind == UTL_String::NARROW) return {kind, Narrowed(m.wide), {}};
    return {kind, {}, Widened(m.narrow)};
}

void CheckConversions(const UTL_String& s, const Model& m) {
    const std::string what = Shown(m);
    const Model other = As(m, m.kind == UTL_String::NARROW ? UTL_String::WIDE : UTL_String::NARROW);
    FUZZ_REQUIRE(
        s.convertedLength(other.kind) == other.length() && s.convertedLength(m.kind) == m.length(),
        "converted length of " + what);
    // Rebuilt on each call, the same text every time.
    for (int i = 0; i < 2; ++i) {
        if (other.kind == UTL_String::WIDE) {
            FUZZ_REQUIRE(std::u16string(s.getWide()) == other.wide, "wide text of " + what);
        } else {
            FUZZ_REQUIRE(std::string(s.getNarrow()) == other.narrow, "narrow text of " + what);
        }
    }
    Expect(s, m, "after converting");
    // Text that the code page holds comes back whole from the other
    // representation.
    if (As(other, m.kind).narrow != m.narrow || As(other, m.kind).wide != m.wide) return;
    const UTL_String o = Make(other);
    if (m.kind == UTL_String::NARROW) {
        FUZZ_REQUIRE(std::string(o.getNarrow()) == m.narrow, "back from " + Shown(other));
    } else {
        FUZZ_REQUIRE(std::u16string(o.getWide()) == m.wide, "back from " + Shown(other));
    }
}

void CheckSubstrings(const UTL_String& s, const Model& m) {
    const uint32_t length = m.length();
    for (uint32_t start = 0; start <= length + 1; ++start) {
        const uint32_t left = start <= length ? length - start : 0;
        for (uint32_t count : {0u, 1u, left - 1, left, left + 1, NF}) {
            auto what = [&] {
                return "substring(" + std::to_string(start) + ", " + std::to_string(count) +
                       ") of " + Shown(m);
            };
            const UTL_String sub = s.substring(start, count);
            if (start > length) {
                Expect(sub, Model{UTL_String::NARROW, {}, {}}, what);
            } else {
                const Model expected = m.slice(start, count < left ? count : left);
                Expect(sub, expected, what);
                Expect(UTL_String(sub), expected, [&] { return "copy of " + what(); });
                // The converted text of every cut: the code page's reading
                // of the units, however they were cut.
                const Model other =
                    As(expected,
                       expected.kind == UTL_String::NARROW ? UTL_String::WIDE : UTL_String::NARROW);
                if (other.kind == UTL_String::WIDE) {
                    FUZZ_REQUIRE(std::u16string(sub.getWide()) == other.wide, what());
                } else {
                    FUZZ_REQUIRE(std::string(sub.getNarrow()) == other.narrow, what());
                }
            }
        }
    }
}

void CheckSearches(const UTL_String& s, const Model& m, const UTL_String& p, const Model& pm) {
    const uint32_t length = m.length();
    const uint32_t plength = pm.length();
    const std::string what = "pattern " + Shown(pm) + " in " + Shown(m);
    // Where the pattern occurs, each place compared once.
    std::vector<bool> occurs(length + 1, false);
    for (uint32_t i = 0; i + plength <= length; ++i) occurs[i] = Equal(m.slice(i, plength), pm);
    auto matchesAt = [&](uint32_t i) { return i + plength <= length && occurs[i]; };
    for (uint32_t start = 0; start <= length + 2; ++start) {
        uint32_t first = NF;
        for (uint32_t i = start; i + plength <= length; ++i) {
            if (matchesAt(i)) {
                first = i;
                break;
            }
        }
        FUZZ_REQUIRE(s.find(p, start) == first, "find from " + std::to_string(start) + " gives " +
                                                    std::to_string(s.find(p, start)) + ", " + what);
        uint32_t last = NF;
        for (uint32_t i = length >= plength ? length - plength + 1 : 0; i-- > start;) {
            if (matchesAt(i)) {
                last = i;
                break;
            }
        }
        FUZZ_REQUIRE(s.findLast(p, start) == last,
                     "findLast above " + std::to_string(start) + " gives " +
                         std::to_string(s.findLast(p, start)) + ", " + what);
    }
    FUZZ_REQUIRE(s.find(p, NF) == NF && s.findLast(p, NF) == NF, "from the end, " + what);
    FUZZ_REQUIRE(s.startsWith(p) == matchesAt(0), "startsWith, " + what);
    FUZZ_REQUIRE(s.endsWith(p) == (plength <= length && matchesAt(length - plength)),
                 "endsWith, " + what);
    FUZZ_REQUIRE((s == p) == Equal(m, pm) && (p == s) == Equal(m, pm), "equality, " + what);
    FUZZ_REQUIRE(s == s && s == UTL_String(s), what);

    // A character is looked for in the narrow text, below the length.
    const std::string narrow = As(m, UTL_String::NARROW).narrow;
    const uint32_t end = static_cast<uint32_t>(narrow.size()) < length
                             ? static_cast<uint32_t>(narrow.size())
                             : length;
    const std::string pnarrow = As(pm, UTL_String::NARROW).narrow;
    const char characters[] = {'=', '"', 0, pnarrow.empty() ? 'a' : pnarrow[0]};
    for (char c : characters) {
        for (uint32_t start = 0; start <= length + 1; ++start) {
            uint32_t expected = NF;
            for (uint32_t i = start; i < end; ++i) {
                if (narrow[i] == c) {
                    expected = i;
                    break;
                }
            }
            FUZZ_REQUIRE(s.find(c, start) == expected,
                         "find of " + std::to_string(static_cast<unsigned char>(c)) + " from " +
                             std::to_string(start) + ", " + what);
        }
    }
}

void CheckJoins(const Model& a, const Model& b) {
    const std::string what = Shown(a) + " and " + Shown(b);
    const UTL_String sa = Make(a), sb = Make(b);
    Model joined = a;
    if (b.length() != 0) {
        const Model tail = As(b, a.kind);
        joined.narrow += tail.narrow;
        joined.wide += tail.wide;
    }
    Expect(sa + sb, joined, "concatenation of " + what);
    UTL_String appended = Make(a);
    appended += sb;
    Expect(appended, joined.length() == 0 ? Model{UTL_String::NARROW, {}, {}} : joined,
           "append to " + what);

    // Assignment over a string that holds both texts, with its buffer
    // reused when it is long enough.
    UTL_String target = Make(a);
    target.getNarrow();
    target.getWide();
    target = sb;
    Expect(target, b.length() == 0 ? Model{UTL_String::NARROW, {}, {}} : b,
           "assignment of " + what);
    const UTL_String& same = target;
    target = same;
    Expect(target, b.length() == 0 ? Model{UTL_String::NARROW, {}, {}} : b,
           "self-assignment of " + Shown(b));

    const UTL_String unquoted = sa.unquote();
    const uint32_t n = a.length();
    const bool quoted =
        n >= 2 && (a.kind == UTL_String::NARROW ? a.narrow[0] == '"' && a.narrow[n - 1] == '"'
                                                : a.wide[0] == u'"' && a.wide[n - 1] == u'"');
    Expect(unquoted, quoted ? a.slice(1, n - 2) : a, "unquote of " + Shown(a));
}

// The next conversion of s fails; the string stays as it was.
void CheckFailure(const Model& m, uint8_t choice) {
    if (m.length() == 0) return;
    const bool toWide = m.kind == UTL_String::NARROW;
    const Direction direction = toWide ? Direction::kToWide : Direction::kToNarrow;
    const uint32_t errors[] = {utl::kErrorInsufficientBuffer, utl::kErrorNoUnicodeTranslation, 87};
    int32_t expected;
    if (choice % 4 == 3) {
        native_code_page::ShortenNextConversion(direction);
        expected = toWide ? UTL_ERR_TO_WIDE_MISMATCH : UTL_ERR_TO_NARROW_MISMATCH;
    } else {
        const uint32_t error = errors[choice % 4];
        native_code_page::FailNextSizing(direction, error);
        expected = !toWide                                    ? UTL_ERR_TO_NARROW_SIZE
                   : error == utl::kErrorInsufficientBuffer   ? UTL_ERR_INSUFFICIENT_BUFFER
                   : error == utl::kErrorNoUnicodeTranslation ? UTL_ERR_NO_UNICODE_TRANSLATION
                                                              : UTL_ERR_API_FAILED;
    }
    const UTL_String s = Make(m);
    int32_t code = 0;
    try {
        if (toWide) {
            s.getWide();
        } else {
            s.getNarrow();
        }
    } catch (const UTL_Exception& e) {
        code = e.getCode();
    }
    native_code_page::ClearFailures();
    FUZZ_REQUIRE(code == expected, "code " + std::to_string(code) + " instead of " +
                                       std::to_string(expected) + " for " + Shown(m));
    Expect(s, m, "after a failed conversion");
    CheckConversions(s, m);
}

Model TakeString(FuzzedDataProvider& in, bool wide) {
    const std::string bytes = in.ConsumeRandomLengthString(64);
    Model m{wide ? UTL_String::WIDE : UTL_String::NARROW, {}, {}};
    if (!wide) {
        m.narrow = bytes.substr(0, bytes.find('\0'));
    } else {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
            if (u == 0) break;
            m.wide.push_back(u);
        }
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    native_code_page::Select((flags & 1) != 0 ? native_code_page::CodePage::kUtf8
                                              : native_code_page::CodePage::k1252);
    const Model a = TakeString(in, (flags & 2) != 0);
    const Model b = TakeString(in, (flags & 4) != 0);
    try {
        const UTL_String sa = Make(a);
        const UTL_String sb = Make(b);
        Expect(sa, a, "constructed");
        Expect(UTL_String(sa), a, "copied");
        CheckConversions(sa, a);
        CheckConversions(sb, b);
        CheckSubstrings(sa, a);
        CheckSearches(sa, a, sb, b);
        CheckSearches(sb, b, sa, a);
        CheckJoins(a, b);
        CheckJoins(b, a);
        CheckFailure(a, static_cast<uint8_t>(flags >> 3));
    } catch (const UTL_Exception& e) {
        // Both code pages convert any text: nothing but an injected failure
        // may raise.
        fuzz::Broken("no exception", "code " + std::to_string(e.getCode()) + " for " + Shown(a) +
                                         " and " + Shown(b));
    }
    return 0;
}
