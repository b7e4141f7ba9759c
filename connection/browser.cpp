#include "browser.h"

#include <windows.h>

#include <io.h>

#include <cstring>

#include "version.h"

namespace orvex {

const char kReplyText[] = "\"version=" ORVEX_VERSION_TEXT "\"";
const wchar_t kDefaultMarker[] = L"-r";

namespace {

// Reads until count bytes arrived or the stream ends; the bytes read.
size_t ReadFully(int fd, char* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        size_t chunk = count - got;
        if (chunk > 0x10000) chunk = 0x10000;
        int n = _read(fd, buffer + got, static_cast<unsigned>(chunk));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool ReadMeasured(int fd, std::string* framed) {
    __int64 size = _lseeki64(fd, 0, SEEK_END);
    if (size <= 0 || _lseeki64(fd, 0, SEEK_SET) != 0) return false;
    if (static_cast<unsigned __int64>(size) > 0x7FFFFFFF) return false;
    try {
        framed->assign(static_cast<size_t>(size), '\0');
    } catch (...) {
        return false;
    }
    size_t got = ReadFully(fd, &(*framed)[0], framed->size());
    // The buffer stays zero-filled beyond what the stream gave.
    return got > 0;
}

// Reads up to count bytes from a pipe, taking only what has arrived, so that
// a writer that keeps its end open without sending (or sends fewer bytes than
// its prefix promised) cannot hold the program: after kPipeIdleLimitMs with
// nothing new the read ends with what it has. A closed writer ends it at once.
size_t ReadPipeAvailable(HANDLE pipe, int fd, char* buffer, size_t count) {
    size_t got = 0;
    DWORD idle = 0;
    while (got < count) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            // A closed writer, once its bytes are read, reports a broken
            // pipe. A pipe that cannot be peeked at (Wine's view of a Unix
            // pipe) is read the plain way.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            return got + ReadFully(fd, buffer + got, count - got);
        }
        if (available == 0) {
            if (idle >= kPipeIdleLimitMs) break;
            Sleep(kPipePollMs);
            idle += kPipePollMs;
            continue;
        }
        idle = 0;
        size_t chunk = count - got;
        if (chunk > available) chunk = available;
        if (chunk > 0x10000) chunk = 0x10000;
        int n = _read(fd, buffer + got, static_cast<unsigned>(chunk));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

bool ReadPiped(HANDLE pipe, int fd, std::string* framed) {
    unsigned char prefix[4] = {};
    size_t got = ReadPipeAvailable(pipe, fd, reinterpret_cast<char*>(prefix), sizeof prefix);
    if (got == 0) return false;
    framed->assign(reinterpret_cast<char*>(prefix), got);
    if (got < sizeof prefix) return true;
    uint32_t length =
        prefix[0] | (prefix[1] << 8) | (prefix[2] << 16) | (static_cast<uint32_t>(prefix[3]) << 24);
    if (length > kMaxPipedMessageBytes) return true;
    framed->resize(sizeof prefix + length, '\0');
    size_t body = ReadPipeAvailable(pipe, fd, &(*framed)[sizeof prefix], length);
    framed->resize(sizeof prefix + body);
    return true;
}

}  // namespace

std::string BrowserReply() {
    uint32_t n = static_cast<uint32_t>(std::strlen(kReplyText));
    std::string reply;
    for (int i = 0; i < 4; ++i) reply.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    reply.append(kReplyText, n);
    return reply;
}

std::string MessageTextFromFrame(const std::string& framed) {
    if (framed.size() < 7) return std::string();
    size_t end = framed.find('\0', 6);
    return framed.substr(6, end == std::string::npos ? std::string::npos : end - 6);
}

UTL_String DecodeUtf8(const std::string& text) {
    if (text.empty()) return UTL_String(L"");
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return UTL_String(L"");
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return UTL_String(wide.c_str());
}

UTL_String RewriteBrowserMessage(const UTL_String& message, const UTL_String& marker) {
    uint32_t at = message.find(marker, 0);
    UTL_String tail = at == UTL_String::NOT_FOUND ? UTL_String(L"")
                                                  : message.substring(at, UTL_String::NOT_FOUND);

    // Deleting the backslash of the leftmost backslash-quote pair until none
    // is left removes every run of backslashes that stands before a quote; one
    // pass does the same without the quadratic cost on a long message.
    const wchar_t* in = tail.getWide();
    uint32_t n = tail.getLength();
    std::wstring unescaped;
    unescaped.reserve(n);
    for (uint32_t i = 0; i < n;) {
        if (in[i] != L'\\') {
            unescaped.push_back(in[i++]);
            continue;
        }
        uint32_t run = i;
        while (run < n && in[run] == L'\\') ++run;
        if (run >= n || in[run] != L'"') unescaped.append(in + i, run - i);
        i = run;
    }
    tail = UTL_String(unescaped.c_str());

    uint32_t lastQuote = tail.findLast(UTL_String(L"\""), 0);
    if (lastQuote != UTL_String::NOT_FOUND) tail = tail.substring(0, lastQuote);

    uint32_t r = message.find(UTL_String(kDefaultMarker), 0);
    UTL_String head = r == UTL_String::NOT_FOUND ? message : message.substring(0, r);
    return head + tail;
}

UTL_String LoadRewriteMarker() {
    UTL_String marker(kDefaultMarker);
    HMODULE resources = LoadLibraryA("vsessres.dll");
    if (resources == nullptr) return marker;
    char text[128] = {};
    if (LoadResourceStringA(resources, kMarkerStringId, text, sizeof text) >= 1) {
        // Wide like the working command line, so that searches stay
        // unit-by-unit.
        marker = UTL_String(UTL_String(text).getWide());
    }
    FreeLibrary(resources);
    return marker;
}

int LoadResourceStringA(HMODULE module, unsigned id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = 0;
    // A string table block holds 16 strings, each a length and that many
    // UTF-16 units; block n holds the ids 16 (n - 1) to 16 n - 1.
    HRSRC block = FindResourceW(module, MAKEINTRESOURCEW((id >> 4) + 1), MAKEINTRESOURCEW(6));
    if (block == nullptr) return 0;
    HGLOBAL loaded = LoadResource(module, block);
    const WORD* p = loaded != nullptr ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    if (p == nullptr) return 0;
    DWORD blockBytes = SizeofResource(module, block);
    const WORD* end = p + blockBytes / sizeof(WORD);
    for (unsigned i = 0; i < (id & 15) && p < end; ++i) p += *p + 1;
    if (p >= end || *p == 0 || p + 1 + *p > end) return 0;
    int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(p + 1), *p, buffer,
                                size - 1, nullptr, nullptr);
    if (n <= 0) {
        // Too long for the buffer: what fits, as LoadStringA does.
        std::string whole(static_cast<size_t>(*p) * 2 + 1, '\0');
        n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(p + 1), *p, &whole[0],
                                static_cast<int>(whole.size()), nullptr, nullptr);
        if (n <= 0) return 0;
        if (n > size - 1) n = size - 1;
        std::memcpy(buffer, whole.data(), static_cast<size_t>(n));
    }
    buffer[n] = 0;
    return n;
}

bool ReadBrowserInput(int fd, std::string* framed) {
    framed->clear();
    if (fd < 0) return false;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    switch (GetFileType(h)) {
        case FILE_TYPE_PIPE:
            return ReadPiped(h, fd, framed);
        case FILE_TYPE_DISK:
            return ReadMeasured(fd, framed);
        default:
            return false;  // a console would wait for a person
    }
}

void WriteBrowserReply(FILE* out) {
    std::string reply = BrowserReply();
    std::fwrite(reply.data(), 1, reply.size(), out);
    std::fflush(out);
}

}  // namespace orvex
