// The XML writer on any tree whose names are valid XML names (the writer
// writes names as they are; these have no colon, so that they are also
// namespace-well-formed, no attribute is named "xmlns", and no element has
// two attributes of one name), with any values and texts:
// - serialize gives as many units as it says, terminated, with no surrogate
//   out of its pair (UTF-8 could not hold one), and escapeText writes
//   exactly escapedLength units in every context;
// - the document saveFile writes (byte-order mark, declaration line, the
//   element as UTF-8) parses with libxml2 without error, and gives back the
//   same elements in the same order, with the same names, the same
//   attributes in the same order with the same values, and the same texts,
//   each unit that XML cannot hold (a C0 control other than tab, line feed
//   and carriage return, U+FFFE, U+FFFF, a surrogate out of its pair) read
//   as U+FFFD; between the children of an element stand exactly its texts
//   and the line ends and tabs of the layout;
// - once the handles are gone, no record is left.
//
// Input: the first bytes give the top element's name; then operations,
// each a byte (mod 4): a child element with a name, which the next
// operations fill; back to the parent; an attribute with a name and a
// value; a text. A name is a length byte and that many characters: a byte
// below 0xE0 picks an ASCII name character, a larger one and two more bytes
// any character of XML's name ranges, the supplementary planes included. A
// value or a text is a length byte and that many bytes of WTF-8
// (fuzz_support.h), zero units left out.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "XmlNode.h"
#include "fuzz_support.h"

namespace {

using Text = std::u16string;

// Deeper trees are refused by libxml2 without its "huge" option; depth is
// not what the writer could get wrong.
constexpr size_t kMaxDepth = 100;

struct Node {
    Text name;
    std::vector<std::pair<Text, Text>> attributes;
    // A child (child set) or a text, in the order added.
    struct Entry {
        std::unique_ptr<Node> child;
        Text text;
    };
    std::vector<Entry> entries;
};

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    Text name() {
        Text name;
        const size_t n = byte() % 12 + 1;
        for (size_t i = 0; i < n; ++i) AppendCodePoint(name, character(i == 0));
        return name;
    }

    Text text() {
        size_t n = byte();
        if (n > size_ - at_) n = size_ - at_;
        Text text = fuzz::Utf16FromBytes<char16_t>(data_ + at_, n);
        at_ += n;
        text.erase(std::remove(text.begin(), text.end(), u'\0'), text.end());
        return text;
    }

  private:
    struct Range {
        char32_t first, last;
    };

    char32_t character(bool start) {
        static const char kAsciiStart[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
        static const char kAsciiOther[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz-.0123456789";
        // XML 1.0 (fifth edition) NameStartChar without ":", and the further
        // NameChar ranges.
        static const Range kStart[] = {
            {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
            {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
            {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
        };
        static const Range kOther[] = {{0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};
        const uint8_t b = byte();
        if (b < 0xE0) {
            return start ? kAsciiStart[b % (sizeof kAsciiStart - 1)]
                         : kAsciiOther[b % (sizeof kAsciiOther - 1)];
        }
        const size_t ranges = start ? 12 : 15;
        const size_t k = (b - 0xE0) % ranges;
        const Range& r = k < 12 ? kStart[k] : kOther[k - 12];
        const uint32_t v = byte() * 256u + byte();
        // Spread over ranges wider than 16 bits: v times a step.
        const uint32_t span = r.last - r.first + 1;
        const uint32_t step = span > 65536 ? span / 65536 : 1;
        return r.first + (v * step + (v & 0xF)) % span;
    }

    static void AppendCodePoint(Text& text, char32_t c) {
        if (c < 0x10000) {
            text.push_back(static_cast<char16_t>(c));
        } else {
            text.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-8 of well-formed UTF-16; false at a surrogate out of its pair.
bool Utf8(const Text& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHigh(text[i]) || IsLow(text[i])) {
            return false;
        }
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

// The text as XML holds it, in UTF-8: each unit XML 1.0 has no character
// for becomes U+FFFD.
std::string AsRead(const Text& text) {
    Text held;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            held.push_back(c);
            held.push_back(text[++i]);
        } else if (c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c < 0xD800) ||
                   (c >= 0xE000 && c <= 0xFFFD)) {
            held.push_back(c);
        } else {
            held.push_back(0xFFFD);
        }
    }
    std::string out;
    Utf8(held, &out);
    return out;
}

std::string Shown(const std::string& utf8) { return fuzz::Shown(utf8); }

void CheckEscapes(const Text& text) {
    for (XmlContext context : {XmlContext::Name, XmlContext::Text, XmlContext::AttributeValue}) {
        const int32_t n = XmlNodeRef::escapedLength(text.c_str(), context);
        // Exactly the room it asks for, so that a unit more is an overrun.
        std::unique_ptr<XmlChar[]> dest(new XmlChar[static_cast<size_t>(n) + 1]);
        XmlNodeRef::escapeText(dest.get(), text.c_str(), context);
        FUZZ_REQUIRE(std::char_traits<XmlChar>::length(dest.get()) == static_cast<size_t>(n),
                     "escaped length of " + fuzz::Shown(text));
    }
}

// What the parsed content of an element must be: texts and elements.
struct Item {
    const Node* element = nullptr;  // null: a text
    std::string text;
};

std::vector<Item> ExpectedContent(const Node& node, size_t depth) {
    std::vector<Item> items;
    if (node.entries.empty()) return items;
    if (node.entries.size() == 1 && !node.entries[0].child) {
        std::string text = AsRead(node.entries[0].text);
        if (!text.empty()) items.push_back({nullptr, text});
        return items;
    }
    const std::string inner(depth + 1, '\t');
    std::string run = "\n";
    for (const Node::Entry& entry : node.entries) {
        if (entry.child) {
            items.push_back({nullptr, run + inner});
            items.push_back({entry.child.get(), ""});
            run = "\n";
        } else if (!entry.text.empty()) {
            run += inner + AsRead(entry.text) + "\n";
        }
    }
    items.push_back({nullptr, run + std::string(depth, '\t')});
    return items;
}

std::string Utf8Of(const xmlChar* text) {
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

void Compare(const Node& node, xmlNodePtr element, size_t depth, const std::string& where) {
    std::string name;
    Utf8(node.name, &name);
    const std::string here = where + "/" + Shown(name);
    FUZZ_REQUIRE(element->type == XML_ELEMENT_NODE && Utf8Of(element->name) == name,
                 "element " + Shown(Utf8Of(element->name)) + " at " + here);
    FUZZ_REQUIRE(element->ns == nullptr, "element in a namespace at " + here);

    size_t i = 0;
    for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next, ++i) {
        FUZZ_REQUIRE(i < node.attributes.size(), "an attribute more at " + here);
        std::string attributeName;
        Utf8(node.attributes[i].first, &attributeName);
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        const std::string got = Utf8Of(value);
        xmlFree(value);
        const std::string expected = AsRead(node.attributes[i].second);
        FUZZ_REQUIRE(Utf8Of(a->name) == attributeName && got == expected,
                     "attribute " + Shown(Utf8Of(a->name)) + "=" + Shown(got) + " instead of " +
                         Shown(attributeName) + "=" + Shown(expected) + " at " + here);
    }
    FUZZ_REQUIRE(i == node.attributes.size(), std::to_string(i) + " of " +
                                                  std::to_string(node.attributes.size()) +
                                                  " attributes at " + here);

    std::vector<Item> got;
    for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
            if (got.empty() || got.back().element != nullptr) got.push_back({nullptr, ""});
            got.back().text += Utf8Of(c->content);
        } else {
            FUZZ_REQUIRE(c->type == XML_ELEMENT_NODE,
                         "node of type " + std::to_string(c->type) + " at " + here);
            got.push_back({&node, ""});  // the element is compared below
        }
    }
    const std::vector<Item> expected = ExpectedContent(node, depth);
    FUZZ_REQUIRE(got.size() == expected.size(), std::to_string(got.size()) + " instead of " +
                                                    std::to_string(expected.size()) +
                                                    " texts and elements in " + here);
    xmlNodePtr c = element->children;
    for (size_t k = 0; k < expected.size(); ++k) {
        if (expected[k].element == nullptr) {
            FUZZ_REQUIRE(got[k].element == nullptr && got[k].text == expected[k].text,
                         "text " + Shown(got[k].text) + " instead of " + Shown(expected[k].text) +
                             " in " + here);
            while (c != nullptr && c->type != XML_ELEMENT_NODE) c = c->next;
        } else {
            FUZZ_REQUIRE(got[k].element != nullptr, "a text instead of an element in " + here);
            while (c->type != XML_ELEMENT_NODE) c = c->next;
            Compare(*expected[k].element, c, depth + 1, here);
            c = c->next;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int32_t recordsBefore = XmlNodeRef::liveRecordCount();
    Input in(data, size);
    Node top;
    top.name = in.name();
    {
        XmlNodeRef topRef = XmlNodeRef::newTopNode(top.name.c_str());
        std::vector<std::pair<Node*, XmlNodeRef>> path = {{&top, topRef}};
        while (in.more()) {
            Node& node = *path.back().first;
            XmlNodeRef& ref = path.back().second;
            switch (in.byte() % 4) {
                case 0: {
                    Text name = in.name();
                    if (path.size() >= kMaxDepth) break;
                    node.entries.push_back({std::make_unique<Node>(), Text()});
                    Node* child = node.entries.back().child.get();
                    child->name = name;
                    path.emplace_back(child, ref.appendChild(name.c_str()));
                    break;
                }
                case 1:
                    if (path.size() > 1) path.pop_back();
                    break;
                case 2: {
                    Text name = in.name();
                    Text value = in.text();
                    if (name == u"xmlns") break;
                    bool taken = false;
                    for (const auto& a : node.attributes) taken = taken || a.first == name;
                    if (taken) break;
                    CheckEscapes(value);
                    node.attributes.emplace_back(name, value);
                    ref.appendAttribute(name.c_str(), value.c_str());
                    break;
                }
                default: {
                    Text text = in.text();
                    CheckEscapes(text);
                    node.entries.push_back({nullptr, text});
                    ref.appendText(text.c_str());
                    break;
                }
            }
        }
        path.clear();

        int32_t length = -1;
        XmlChar* written = topRef.serialize(&length);
        FUZZ_REQUIRE(written != nullptr && length >= 0, "nothing serialized");
        const Text serialized(written, static_cast<size_t>(length));
        const bool terminated = written[length] == 0;
        std::free(written);
        FUZZ_REQUIRE(terminated && serialized.find(u'\0') == Text::npos,
                     "serialized text of " + std::to_string(length) + " units not terminated");

        std::string document(kXmlByteOrderMark, sizeof kXmlByteOrderMark);
        document += kXmlHeaderLine;
        std::string element;
        FUZZ_REQUIRE(Utf8(serialized, &element),
                     "a surrogate out of its pair in " + fuzz::Shown(serialized));
        document += element;

        xmlParserCtxtPtr parser = xmlNewParserCtxt();
        FUZZ_REQUIRE(parser != nullptr, "no parser");
        xmlDocPtr doc = xmlCtxtReadMemory(
            parser, document.data(), static_cast<int>(document.size()), "host.xml", nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        const bool wellFormed = doc != nullptr && parser->wellFormed && parser->nsWellFormed;
        const xmlError* error = xmlCtxtGetLastError(parser);
        const std::string reason =
            error != nullptr && error->message != nullptr ? error->message : "no message";
        FUZZ_REQUIRE(wellFormed, "libxml2: " + reason + "line " +
                                     std::to_string(error != nullptr ? error->line : 0) + " of " +
                                     Shown(document));
        xmlNodePtr root = xmlDocGetRootElement(doc);
        FUZZ_REQUIRE(root != nullptr, "no element in " + Shown(document));
        Compare(top, root, 0, "");
        xmlFreeDoc(doc);
        xmlFreeParserCtxt(parser);
    }
    FUZZ_REQUIRE(XmlNodeRef::liveRecordCount() == recordsBefore,
                 std::to_string(XmlNodeRef::liveRecordCount() - recordsBefore) + " records left");
    return 0;
}
