#include "XmlNode.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Text in XmlChar units.
#ifdef _WIN32
#define XML_TEXT(text) L##text
#else
#define XML_TEXT(text) u##text
#endif

const char kXmlByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};
const char kXmlHeaderLine[40] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

namespace {

int32_t g_liveRecords = 0;

XmlChar* copyText(const XmlChar* text) {
    if (text == nullptr) text = XML_TEXT("");
    size_t n = std::char_traits<XmlChar>::length(text);
    XmlChar* copy = static_cast<XmlChar*>(std::malloc((n + 1) * sizeof(XmlChar)));
    if (copy != nullptr) std::memcpy(copy, text, (n + 1) * sizeof(XmlChar));
    return copy;
}

// Grows a malloc'd array by exactly one entry; false (array untouched) when
// memory runs out. The entries (handles included) are plain pointers and
// move with realloc.
template <typename T>
bool growByOne(T*& array, int32_t count) {
    void* grown =
        std::realloc(static_cast<void*>(array), (static_cast<size_t>(count) + 1) * sizeof(T));
    if (grown == nullptr) return false;
    array = static_cast<T*>(grown);
    return true;
}

XmlNodeRecord* newRecord(const XmlChar* name) {
    XmlNodeRecord* record = static_cast<XmlNodeRecord*>(std::calloc(1, sizeof(XmlNodeRecord)));
    if (record == nullptr) return nullptr;
    record->name = copyText(name);
    if (record->name == nullptr) {
        std::free(record);
        return nullptr;
    }
    ++g_liveRecords;
    return record;
}

void releaseRecord(XmlNodeRecord* record);

// Frees a record whose count reached 0. Children lose their parent link and
// one reference each; those nobody else holds go the same way.
void destroyRecord(XmlNodeRecord* record) {
    for (int32_t i = 0; i < record->childCount; ++i) {
        // The entry holds one reference; it is given up here by hand (the
        // array is freed below without running its handles' destructors).
        XmlNodeRecord* child = const_cast<XmlNodeRecord*>(record->children[i].record());
        child->parent = nullptr;
        releaseRecord(child);
    }
    for (int32_t i = 0; i < record->textCount; ++i) std::free(record->texts[i]);
    for (int32_t i = 0; i < record->attribCount; ++i) {
        std::free(record->attribs[i].name);
        std::free(record->attribs[i].value);
    }
    std::free(record->children);
    std::free(record->texts);
    std::free(record->attribs);
    std::free(record->order);
    std::free(record->name);
    std::free(record);
    --g_liveRecords;
}

void releaseRecord(XmlNodeRecord* record) {
    if (record == nullptr) return;
    if (--record->refCount == 0) destroyRecord(record);
}

bool sameNameIgnoringAsciiCase(const XmlChar* a, const XmlChar* b) {
    for (;; ++a, ++b) {
        XmlChar x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<XmlChar>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<XmlChar>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool isHighSurrogate(XmlChar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(XmlChar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// XML 1.0's Char production for one UTF-16 unit; a surrogate only counts as
// half of a pair, which the caller looks for first.
bool fitsXml(XmlChar c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD);
}

const XmlChar kReplacementCharacter = 0xFFFD;

const XmlChar* referenceFor(XmlChar c, XmlContext context) {
    if (context == XmlContext::Name) return nullptr;
    bool attribute = context == XmlContext::AttributeValue;
    switch (c) {
        case '&':
            return XML_TEXT("&amp;");
        case '<':
            return XML_TEXT("&lt;");
        case '>':
            return XML_TEXT("&gt;");
        case '"':
            return XML_TEXT("&quot;");
        case '\'':
            return XML_TEXT("&apos;");
        case '\r':
            return XML_TEXT("&#13;");
        case '\t':
            return attribute ? XML_TEXT("&#9;") : nullptr;
        case '\n':
            return attribute ? XML_TEXT("&#10;") : nullptr;
        default:
            return nullptr;
    }
}

// Writes source as it stands in context into dest, or only counts when dest
// is null; the units, terminator not included. Counting and writing take the
// same path, so they always agree.
size_t escapeInto(XmlChar* dest, const XmlChar* source, XmlContext context) {
    size_t n = 0;
    auto put = [dest, &n](XmlChar c) {
        if (dest != nullptr) dest[n] = c;
        ++n;
    };
    for (const XmlChar* p = source; *p != 0; ++p) {
        if (isHighSurrogate(p[0]) && isLowSurrogate(p[1])) {
            put(p[0]);
            put(p[1]);
            ++p;
            continue;
        }
        XmlChar c = fitsXml(*p) ? *p : kReplacementCharacter;
        const XmlChar* reference = referenceFor(c, context);
        if (reference == nullptr) {
            put(c);
        } else {
            while (*reference != 0) put(*reference++);
        }
    }
    return n;
}

// Appends to the destination when there is one, and always counts; the
// counting pass and the filling pass go through the same calls.
class Output {
  public:
    explicit Output(XmlChar* dest) : dest_(dest), count_(0) {}
    void put(const XmlChar* text) {
        size_t n = std::char_traits<XmlChar>::length(text);
        if (dest_ != nullptr) std::memcpy(dest_ + count_, text, n * sizeof(XmlChar));
        count_ += n;
    }
    void put(XmlChar c) {
        if (dest_ != nullptr) dest_[count_] = c;
        ++count_;
    }
    void tabs(int depth) {
        for (int i = 0; i < depth; ++i) put('\t');
    }
    void escaped(const XmlChar* text, XmlContext context) {
        count_ += escapeInto(dest_ != nullptr ? dest_ + count_ : nullptr, text, context);
    }
    size_t count() const { return count_; }

  private:
    XmlChar* dest_;
    size_t count_;
};

void writeElement(const XmlNodeRecord* node, int depth, Output& out) {
    out.tabs(depth);
    out.put('<');
    out.escaped(node->name, XmlContext::Name);
    for (int32_t i = 0; i < node->attribCount; ++i) {
        out.put(' ');
        out.escaped(node->attribs[i].name, XmlContext::Name);
        out.put(XML_TEXT("=\""));
        out.escaped(node->attribs[i].value, XmlContext::AttributeValue);
        out.put('"');
    }
    int32_t entries = node->childCount + node->textCount;
    if (entries == 0) {
        out.put(XML_TEXT("/>\n"));
        return;
    }
    if (entries == 1 && node->textCount == 1) {
        out.put('>');
        out.escaped(node->texts[0], XmlContext::Text);
    } else {
        out.put(XML_TEXT(">\n"));
        for (int32_t i = 0; i < entries; ++i) {
            int32_t index = node->order[i] / 4;
            if (node->order[i] % 4 == XmlNodeRecord::kChildEntry) {
                writeElement(node->children[index].record(), depth + 1, out);
            } else if (node->texts[index][0] != 0) {  // an empty text writes nothing
                out.tabs(depth + 1);
                out.escaped(node->texts[index], XmlContext::Text);
                out.put('\n');
            }
        }
        out.tabs(depth);
    }
    out.put(XML_TEXT("</"));
    out.escaped(node->name, XmlContext::Name);
    out.put(XML_TEXT(">\n"));
}

}  // namespace

XmlNodeRef::XmlNodeRef(const XmlNodeRef& other) : record_(other.record_) {
    if (record_ != nullptr) ++record_->refCount;
}

XmlNodeRef& XmlNodeRef::operator=(const XmlNodeRef& other) {
    if (this == &other) return *this;
    XmlNodeRecord* old = record_;
    record_ = other.record_;
    if (record_ != nullptr) ++record_->refCount;
    releaseRecord(old);
    return *this;
}

XmlNodeRef::~XmlNodeRef() {
    XmlNodeRecord* record = record_;
    record_ = nullptr;
    releaseRecord(record);
}

int32_t XmlNodeRef::liveRecordCount() { return g_liveRecords; }

XmlNodeRef XmlNodeRef::newTopNode(const XmlChar* name) {
    XmlNodeRecord* record = newRecord(name);
    if (record == nullptr) return XmlNodeRef();
    record->refCount = 1;
    return XmlNodeRef(record);
}

XmlNodeRef XmlNodeRef::appendChild(const XmlChar* name) {
    XmlNodeRecord* self = record_;
    if (self == nullptr) return XmlNodeRef();
    if (!growByOne(self->children, self->childCount) ||
        !growByOne(self->order, self->childCount + self->textCount)) {
        return XmlNodeRef();
    }
    XmlNodeRecord* child = newRecord(name);
    if (child == nullptr) return XmlNodeRef();
    child->parent = self;
    child->refCount = 1;  // the parent's entry
    new (&self->children[self->childCount]) XmlNodeRef(child);
    self->order[self->childCount + self->textCount] =
        self->childCount * 4 + XmlNodeRecord::kChildEntry;
    ++self->childCount;
    return XmlNodeRef(self->children[self->childCount - 1]);
}

void XmlNodeRef::appendAttribute(const XmlChar* name, const XmlChar* value) {
    XmlNodeRecord* self = record_;
    if (self == nullptr) return;
    if (!growByOne(self->attribs, self->attribCount)) return;
    XmlAttrib attrib = {copyText(name), copyText(value)};
    if (attrib.name == nullptr || attrib.value == nullptr) {
        std::free(attrib.name);
        std::free(attrib.value);
        return;
    }
    self->attribs[self->attribCount++] = attrib;
}

void XmlNodeRef::appendText(const XmlChar* text) {
    XmlNodeRecord* self = record_;
    if (self == nullptr) return;
    if (!growByOne(self->texts, self->textCount) ||
        !growByOne(self->order, self->childCount + self->textCount)) {
        return;
    }
    XmlChar* copy = copyText(text);
    if (copy == nullptr) return;
    self->texts[self->textCount] = copy;
    self->order[self->childCount + self->textCount] =
        self->textCount * 4 + XmlNodeRecord::kTextEntry;
    ++self->textCount;
}

int32_t XmlNodeRef::childCountNamed(const XmlChar* name) const {
    if (record_ == nullptr || name == nullptr) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < record_->childCount; ++i) {
        if (sameNameIgnoringAsciiCase(record_->children[i].record()->name, name)) ++n;
    }
    return n;
}

void XmlNodeRef::escapeText(XmlChar* dest, const XmlChar* source, XmlContext context) {
    dest[escapeInto(dest, source, context)] = 0;
}

int32_t XmlNodeRef::escapedLength(const XmlChar* text, XmlContext context) {
    return static_cast<int32_t>(escapeInto(nullptr, text, context));
}

XmlChar* XmlNodeRef::serialize(int32_t* length) const {
    if (record_ == nullptr) return nullptr;
    Output counter(nullptr);
    writeElement(record_, 0, counter);
    size_t n = counter.count();
    XmlChar* text = static_cast<XmlChar*>(std::malloc((n + 1) * sizeof(XmlChar)));
    if (text == nullptr) return nullptr;
    Output filler(text);
    writeElement(record_, 0, filler);
    text[n] = 0;
    if (length != nullptr) *length = static_cast<int32_t>(n);
    return text;
}
