#include "XmlNode.h"

#include <windows.h>

#include <io.h>
#include <share.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

const char kXmlByteOrderMark[3] = {'\xEF', '\xBB', '\xBF'};
const char kXmlHeaderLine[40] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

namespace {

int32_t g_liveRecords = 0;

wchar_t* copyText(const wchar_t* text) {
    if (text == nullptr) text = L"";
    size_t n = std::wcslen(text);
    wchar_t* copy = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
    if (copy != nullptr) std::memcpy(copy, text, (n + 1) * sizeof(wchar_t));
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

XmlNodeRecord* newRecord(const wchar_t* name) {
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

bool sameNameIgnoringAsciiCase(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        wchar_t x = *a, y = *b;
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y) return false;
        if (x == 0) return true;
    }
}

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// XML 1.0's Char production for one UTF-16 unit; a surrogate only counts as
// half of a pair, which the caller looks for first.
bool fitsXml(wchar_t c) {
    if (c < 0x20) return c == L'\t' || c == L'\n' || c == L'\r';
    return c < 0xD800 || (c >= 0xE000 && c <= 0xFFFD);
}

const wchar_t kReplacementCharacter = 0xFFFD;

const wchar_t* referenceFor(wchar_t c, XmlContext context) {
    if (context == XmlContext::Name) return nullptr;
    bool attribute = context == XmlContext::AttributeValue;
    switch (c) {
        case L'&':
            return L"&amp;";
        case L'<':
            return L"&lt;";
        case L'>':
            return L"&gt;";
        case L'"':
            return L"&quot;";
        case L'\'':
            return L"&apos;";
        case L'\r':
            return L"&#13;";
        case L'\t':
            return attribute ? L"&#9;" : nullptr;
        case L'\n':
            return attribute ? L"&#10;" : nullptr;
        default:
            return nullptr;
    }
}

// Writes source as it stands in context into dest, or only counts when dest
// is null; the units, terminator not included. Counting and writing take the
// same path, so they always agree.
size_t escapeInto(wchar_t* dest, const wchar_t* source, XmlContext context) {
    size_t n = 0;
    auto put = [dest, &n](wchar_t c) {
        if (dest != nullptr) dest[n] = c;
        ++n;
    };
    for (const wchar_t* p = source; *p != 0; ++p) {
        if (isHighSurrogate(p[0]) && isLowSurrogate(p[1])) {
            put(p[0]);
            put(p[1]);
            ++p;
            continue;
        }
        wchar_t c = fitsXml(*p) ? *p : kReplacementCharacter;
        const wchar_t* reference = referenceFor(c, context);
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
    explicit Output(wchar_t* dest) : dest_(dest), count_(0) {}
    void put(const wchar_t* text) {
        size_t n = std::wcslen(text);
        if (dest_ != nullptr) std::memcpy(dest_ + count_, text, n * sizeof(wchar_t));
        count_ += n;
    }
    void put(wchar_t c) {
        if (dest_ != nullptr) dest_[count_] = c;
        ++count_;
    }
    void tabs(int depth) {
        for (int i = 0; i < depth; ++i) put(L'\t');
    }
    void escaped(const wchar_t* text, XmlContext context) {
        count_ += escapeInto(dest_ != nullptr ? dest_ + count_ : nullptr, text, context);
    }
    size_t count() const { return count_; }

  private:
    wchar_t* dest_;
    size_t count_;
};

void writeElement(const XmlNodeRecord* node, int depth, Output& out) {
    out.tabs(depth);
    out.put(L'<');
    out.escaped(node->name, XmlContext::Name);
    for (int32_t i = 0; i < node->attribCount; ++i) {
        out.put(L' ');
        out.escaped(node->attribs[i].name, XmlContext::Name);
        out.put(L"=\"");
        out.escaped(node->attribs[i].value, XmlContext::AttributeValue);
        out.put(L'"');
    }
    int32_t entries = node->childCount + node->textCount;
    if (entries == 0) {
        out.put(L"/>\n");
        return;
    }
    if (entries == 1 && node->textCount == 1) {
        out.put(L'>');
        out.escaped(node->texts[0], XmlContext::Text);
    } else {
        out.put(L">\n");
        for (int32_t i = 0; i < entries; ++i) {
            int32_t index = node->order[i] / 4;
            if (node->order[i] % 4 == XmlNodeRecord::kChildEntry) {
                writeElement(node->children[index].record(), depth + 1, out);
            } else if (node->texts[index][0] != 0) {  // an empty text writes nothing
                out.tabs(depth + 1);
                out.escaped(node->texts[index], XmlContext::Text);
                out.put(L'\n');
            }
        }
        out.tabs(depth);
    }
    out.put(L"</");
    out.escaped(node->name, XmlContext::Name);
    out.put(L">\n");
}

// A FILE* that closes itself unless the caller closed it and looked at the
// result.
class FileCloser {
  public:
    explicit FileCloser(FILE* f) : f_(f) {}
    ~FileCloser() {
        if (f_ != nullptr) std::fclose(f_);
    }
    FILE* get() const { return f_; }
    // Closes the file; false, with the last error of the failing call, when
    // the last bytes cannot be written or the file cannot be closed.
    bool close() {
        FILE* f = f_;
        f_ = nullptr;
        return std::fclose(f) == 0;
    }
    // Closes the file after a failure whose error must stay the thread's
    // last error.
    void discard() {
        DWORD error = GetLastError();
        std::fclose(f_);
        f_ = nullptr;
        SetLastError(error);
    }

  private:
    FILE* f_;
};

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

XmlNodeRef XmlNodeRef::newTopNode(const wchar_t* name) {
    XmlNodeRecord* record = newRecord(name);
    if (record == nullptr) return XmlNodeRef();
    record->refCount = 1;
    return XmlNodeRef(record);
}

XmlNodeRef XmlNodeRef::appendChild(const wchar_t* name) {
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

void XmlNodeRef::appendAttribute(const wchar_t* name, const wchar_t* value) {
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

void XmlNodeRef::appendText(const wchar_t* text) {
    XmlNodeRecord* self = record_;
    if (self == nullptr) return;
    if (!growByOne(self->texts, self->textCount) ||
        !growByOne(self->order, self->childCount + self->textCount)) {
        return;
    }
    wchar_t* copy = copyText(text);
    if (copy == nullptr) return;
    self->texts[self->textCount] = copy;
    self->order[self->childCount + self->textCount] =
        self->textCount * 4 + XmlNodeRecord::kTextEntry;
    ++self->textCount;
}

int32_t XmlNodeRef::childCountNamed(const wchar_t* name) const {
    if (record_ == nullptr || name == nullptr) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < record_->childCount; ++i) {
        if (sameNameIgnoringAsciiCase(record_->children[i].record()->name, name)) ++n;
    }
    return n;
}

void XmlNodeRef::escapeText(wchar_t* dest, const wchar_t* source, XmlContext context) {
    dest[escapeInto(dest, source, context)] = 0;
}

int32_t XmlNodeRef::escapedLength(const wchar_t* text, XmlContext context) {
    return static_cast<int32_t>(escapeInto(nullptr, text, context));
}

wchar_t* XmlNodeRef::serialize(int32_t* length) const {
    if (record_ == nullptr) return nullptr;
    Output counter(nullptr);
    writeElement(record_, 0, counter);
    size_t n = counter.count();
    wchar_t* text = static_cast<wchar_t*>(std::malloc((n + 1) * sizeof(wchar_t)));
    if (text == nullptr) return nullptr;
    Output filler(text);
    writeElement(record_, 0, filler);
    text[n] = 0;
    if (length != nullptr) *length = static_cast<int32_t>(n);
    return text;
}

namespace {

// Writes the byte-order mark, the declaration line and the element as
// UTF-8, and flushes them to disk. False at the first failure, whose error
// then is in *error, taken right after the call that failed.
bool writeDocument(const XmlNodeRef& element, FILE* file, DWORD* error) {
    if (std::fwrite(kXmlByteOrderMark, 1, sizeof kXmlByteOrderMark, file) !=
            sizeof kXmlByteOrderMark ||
        std::fwrite(kXmlHeaderLine, 1, sizeof kXmlHeaderLine - 1, file) !=
            sizeof kXmlHeaderLine - 1) {
        *error = GetLastError();
        return false;
    }
    wchar_t* text = element.serialize(nullptr);
    if (text == nullptr) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    *error = bytes > 0 ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
    char* utf8 =
        bytes > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(bytes) + 1)) : nullptr;
    bool written = false;
    if (utf8 != nullptr) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, bytes, nullptr, nullptr);
        size_t n = static_cast<size_t>(bytes) - 1;  // without the terminator
        written = std::fwrite(utf8, 1, n, file) == n;
        if (!written) *error = GetLastError();
    }
    std::free(utf8);
    std::free(text);
    if (!written) return false;
    // On disk before the caller renames the file over an older one.
    if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) {
        *error = GetLastError();
        return false;
    }
    return true;
}

}  // namespace

XmlStatusCode XmlNodeRef::saveFile(const wchar_t* path) const {
    if (record_ == nullptr) return XML_OK;
    FileCloser file(_wfsopen(path, L"wb", _SH_DENYWR));
    if (file.get() == nullptr) return XML_ERR_OPEN_FOR_WRITE;
    DWORD error = ERROR_SUCCESS;
    if (!writeDocument(*this, file.get(), &error)) {
        file.discard();
        SetLastError(error);
        return XML_ERR_WRITE;
    }
    // A buffered write that fails shows only now.
    if (!file.close()) return XML_ERR_WRITE;
    return XML_OK;
}
