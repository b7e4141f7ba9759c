// A small in-memory XML element tree with reference-counted handles, and a
// writer that saves an element as indented UTF-8 XML (byte-order mark, XML
// declaration, one element per line, tabs, LF line ends).
//
// Everything is UTF-16: names, values and texts are NUL-terminated strings
// of XmlChar, copied when added; lengths count UTF-16 units. Nothing throws;
// only saveFile reports failure, through XmlStatusCode. The tree and the
// writer's text (XmlNode.cpp) make no Windows call; saveFile (XmlFile.cpp)
// is the part that writes the file.
//
// What is written always parses and reads back as it was stored: a unit
// that XML 1.0 cannot hold (a C0 control other than tab, line feed and
// carriage return, U+FFFE, U+FFFF, a surrogate without its partner) is
// written as U+FFFD, and the characters a parser would normalise are written
// as character references.
#pragma once

#include <cstdint>

// A UTF-16 code unit: wchar_t on Windows; char16_t in a native build, where
// wchar_t has 32 bits.
#ifdef _WIN32
using XmlChar = wchar_t;
#else
using XmlChar = char16_t;
#endif

enum XmlStatusCode : int32_t {
    XML_OK = 0,
    XML_ERR_OPEN_FOR_WRITE = 15,
    XML_ERR_WRITE = 16,
};

class XmlNodeRef;

// Where an escaped string stands, which decides what it must protect.
enum class XmlContext {
    // An element or attribute name: written as it is, only units that XML
    // cannot hold replaced.
    Name,
    // Element content: entity references, and a carriage return as "&#13;"
    // (a parser turns a literal one into a line feed).
    Text,
    // An attribute value in quotation marks: as Text, and tab and line feed
    // as "&#9;" and "&#10;" (a parser turns literal ones into spaces).
    AttributeValue,
};

struct XmlAttrib {
    XmlChar* name;
    XmlChar* value;
};

// One element. Its reference count is the number of handles that refer to
// it, the entry in its parent's children array included.
struct XmlNodeRecord {
    XmlChar* name;
    int32_t childCount;
    int32_t textCount;
    int32_t attribCount;
    XmlNodeRecord* parent;
    XmlNodeRef* children;
    XmlChar** texts;
    XmlAttrib* attribs;
    // One entry per child and per text, in the order added:
    // index * 4 + kind (kChildEntry or kTextEntry).
    int32_t* order;
    int32_t refCount;

    static constexpr int32_t kChildEntry = 0;
    static constexpr int32_t kTextEntry = 2;
};

// Handle to an XmlNodeRecord, or the null handle. Copying adds a reference;
// destroying or reassigning releases one. When the last reference to a
// record goes, the record and every child no other handle holds are freed;
// a child still held survives as a top element.
class XmlNodeRef {
  public:
    XmlNodeRef() : record_(nullptr) {}
    XmlNodeRef(const XmlNodeRef& other);
    XmlNodeRef& operator=(const XmlNodeRef& other);
    ~XmlNodeRef();

    // A new element without parent; null handle when memory runs out.
    static XmlNodeRef newTopNode(const XmlChar* name);

    bool isNull() const { return record_ == nullptr; }
    const XmlNodeRecord* record() const { return record_; }

    // A new last child of this element; the null handle on the null handle.
    XmlNodeRef appendChild(const XmlChar* name);
    // A further attribute; a name already present is not looked for.
    void appendAttribute(const XmlChar* name, const XmlChar* value);
    // A further text; an empty text is kept like any other.
    void appendText(const XmlChar* text);
    // Children whose name equals name, ASCII letters compared without case.
    int32_t childCountNamed(const XmlChar* name) const;

    // Writes the element to path: _wfsopen "wb" denying writes by others,
    // then the byte-order mark, the declaration line and the element as
    // UTF-8, flushed to disk before closing. 0 on the null handle (no file).
    // On 15 or 16 the thread's last error is that of the call that failed
    // (opening, a write, the flush or the closing).
    XmlStatusCode saveFile(const wchar_t* path) const;
    // The element as formatted text in one malloc'd, NUL-terminated
    // allocation of exactly the measured size; the caller frees it with
    // free(). length, when given, receives the units without the
    // terminator. Null on the null handle or when memory runs out.
    XmlChar* serialize(int32_t* length) const;

    // Copies source into dest as it is written in context: & < > " ' as
    // entity references (not in names), the references and replacements
    // above; NUL-terminates. dest holds escapedLength(source, context) + 1
    // units.
    static void escapeText(XmlChar* dest, const XmlChar* source,
                           XmlContext context = XmlContext::Text);
    // Units escapeText writes for text, terminator not counted.
    static int32_t escapedLength(const XmlChar* text, XmlContext context = XmlContext::Text);

    // Records alive in this process; lets tests see what was freed.
    static int32_t liveRecordCount();

  private:
    explicit XmlNodeRef(XmlNodeRecord* record) : record_(record) {}
    XmlNodeRecord* record_;
};

// The three bytes EF BB BF and the 39-byte declaration line written before
// the element.
extern const char kXmlByteOrderMark[3];
extern const char kXmlHeaderLine[40];
