// The rewrite of a browser message into a command line, on any message and
// marker:
// - RewriteBrowserMessage equals the plain reading of its rule: the message
//   up to the first "-r" (all of it without one), then the message from the
//   first marker on (nothing without one), from which the backslash of the
//   leftmost backslash-quote pair is deleted until none is left, cut before
//   its last double quote;
// - IsBlankCommandLine holds exactly for text of nothing but spaces, tabs,
//   carriage returns and line feeds, on the message and on its rewrite.
//
// Input: the first byte b picks the marker; the rest is text as WTF-8
// (fuzz_support.h), without zero units (the message text ends at the first
// zero byte). Below 128 the marker is "-r" (what orvex uses when
// vsessres.dll names none) and the text the message; otherwise the first
// (b % 8) + 1 units of the text are the marker and the rest the message.
#include <algorithm>
#include <cstdint>
#include <string>

#include "UTL_String.h"
#include "browser_message.h"
#include "fuzz_support.h"

namespace {

using Text = std::u16string;

Text TextOf(const UTL_String& s) {
    return s.getLength() == 0 ? Text() : Text(s.getWide(), s.getLength());
}

Text ByTheRule(const Text& message, const Text& marker) {
    const size_t r = message.find(u"-r");
    const Text head = r == Text::npos ? message : message.substr(0, r);
    const size_t at = message.find(marker);
    Text tail = at == Text::npos ? Text() : message.substr(at);
    for (size_t pair; (pair = tail.find(u"\\\"")) != Text::npos;) tail.erase(pair, 1);
    const size_t lastQuote = tail.rfind(u'"');
    if (lastQuote != Text::npos) tail.erase(lastQuote);
    return head + tail;
}

bool BlankByTheRule(const Text& text) { return text.find_first_not_of(u" \t\r\n") == Text::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Text text = fuzz::Utf16FromBytes<char16_t>(data + 1, size - 1);
    text.erase(std::remove(text.begin(), text.end(), u'\0'), text.end());
    Text marker = u"-r";
    if (data[0] >= 128) {
        marker = text.substr(0, data[0] % 8 + 1);
        if (marker.empty()) return 0;  // a marker has at least one unit
        text.erase(0, marker.size());
    }

    const UTL_String message(text.c_str());
    const UTL_String rewritten = orvex::RewriteBrowserMessage(message, UTL_String(marker.c_str()));
    const Text got = TextOf(rewritten);
    const Text expected = ByTheRule(text, marker);
    FUZZ_REQUIRE(got == expected, "rewrite " + fuzz::Shown(got) + " instead of " +
                                      fuzz::Shown(expected) + ", message " + fuzz::Shown(text) +
                                      ", marker " + fuzz::Shown(marker));

    FUZZ_REQUIRE(orvex::IsBlankCommandLine(message) == BlankByTheRule(text),
                 "blank message " + fuzz::Shown(text));
    FUZZ_REQUIRE(orvex::IsBlankCommandLine(rewritten) == BlankByTheRule(got),
                 "blank rewrite " + fuzz::Shown(got));
    return 0;
}
