// XmlNodeRef::saveFile: the element's text (XmlNode.cpp) as UTF-8 in a file,
// through the C runtime's share-mode open and commit.
#include "XmlNode.h"

#include <windows.h>

#include <io.h>
#include <share.h>

#include <cstdio>
#include <cstdlib>

namespace {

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
