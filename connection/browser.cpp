#include "browser.h"

#include <windows.h>

#include <io.h>

#include <cstring>
#include <utility>

#include "debug_output.h"
#include "last_error.h"
#include "unique_resource.h"
#include "version.h"

namespace orvex {

const char kReplyText[] = "\"version=" ORVEX_VERSION_TEXT "\"";
const wchar_t kDefaultMarker[] = L"-r";

namespace {

// The most one read asks for.
constexpr DWORD kReadChunkBytes = 0x10000;

// A file: ReadFile returns at once, so no wait can run long.
class FileStream : public InputStream {
  public:
    explicit FileStream(HANDLE handle) : handle_(handle) {}
    InputRead read(char* dest, size_t max, unsigned long, size_t* got) override {
        DWORD n = 0;
        DWORD want = max < kReadChunkBytes ? static_cast<DWORD>(max) : kReadChunkBytes;
        if (!ReadFile(handle_, dest, want, &n, nullptr) || n == 0) return InputRead::Ended;
        *got = n;
        return InputRead::Data;
    }

  private:
    HANDLE handle_;
};

// ReadFile on a thread of its own, so that the caller can stop waiting: a
// pipe that cannot be peeked at (Wine's pipe from a Linux parent, where
// PeekNamedPipe fails with 50) returns from ReadFile only when bytes come or
// the writer closes. After a read that was given up the thread may stay in
// ReadFile until the process ends; so nothing waits for it, and it touches
// nothing of the C runtime (no stream, lock or heap of the runtime), only
// this block, which whichever side leaves last frees.
class ThreadedHandleStream : public InputStream {
  public:
    explicit ThreadedHandleStream(HANDLE handle);
    ~ThreadedHandleStream() override;
    InputRead read(char* dest, size_t max, unsigned long waitMs, size_t* got) override;

  private:
    struct Shared {
        HANDLE handle;
        HANDLE wanted;  // auto-reset: a read is asked for, or quit is set
        HANDLE done;    // auto-reset: the read asked for has returned
        LONG refs;
        LONG quit;
        DWORD want;
        DWORD got;
        BOOL ok;
        char buffer[kReadChunkBytes];
    };
    static DWORD WINAPI ReaderThread(void* shared);
    static void Release(Shared* shared);

    Shared* shared_ = nullptr;
    win32::UniqueHandle thread_;
    bool givenUp_ = false;
    // Read in message mode, a read of no bytes is a message of no bytes;
    // otherwise it is the end (a Linux pipe under Wine gives 0 bytes at its
    // end, again and again, where Windows fails with ERROR_BROKEN_PIPE).
    bool messageMode_ = false;
};

ThreadedHandleStream::ThreadedHandleStream(HANDLE handle) {
    DWORD state = 0;
    messageMode_ =
        GetNamedPipeHandleStateW(handle, &state, nullptr, nullptr, nullptr, nullptr, 0) != FALSE &&
        (state & PIPE_READMODE_MESSAGE) != 0;
    Shared* s = static_cast<Shared*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Shared)));
    if (s == nullptr) return;
    s->handle = handle;
    s->wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s->done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s->refs = 2;
    win32::UniqueHandle thread(s->wanted != nullptr && s->done != nullptr
                                   ? CreateThread(nullptr, 0, ReaderThread, s, 0, nullptr)
                                   : nullptr);
    if (!thread) {
        s->refs = 1;
        Release(s);
        return;
    }
    thread_ = std::move(thread);
    shared_ = s;
}

ThreadedHandleStream::~ThreadedHandleStream() {
    if (shared_ == nullptr) return;
    // A thread still in ReadFile sees this when the read returns.
    InterlockedExchange(&shared_->quit, 1);
    SetEvent(shared_->wanted);
    // A read left pending would hold every later synchronous call on the
    // same pipe (GetFileType included, also in a program that inherits our
    // standard input); ending it is worth a try. Where it cannot be ended,
    // the thread stays in ReadFile until the process ends.
    if (givenUp_) CancelSynchronousIo(thread_.get());
    thread_.reset();
    Release(shared_);
}

InputRead ThreadedHandleStream::read(char* dest, size_t max, unsigned long waitMs, size_t* got) {
    if (shared_ == nullptr) return InputRead::Ended;
    if (givenUp_) return InputRead::TimedOut;
    shared_->want = max < kReadChunkBytes ? static_cast<DWORD>(max) : kReadChunkBytes;
    SetEvent(shared_->wanted);
    if (WaitForSingleObject(shared_->done, waitMs) != WAIT_OBJECT_0) {
        givenUp_ = true;
        return InputRead::TimedOut;
    }
    // A writer that closed its end gives ERROR_BROKEN_PIPE.
    if (!shared_->ok) return InputRead::Ended;
    if (shared_->got == 0) return messageMode_ ? InputRead::EmptyMessage : InputRead::Ended;
    std::memcpy(dest, shared_->buffer, shared_->got);
    *got = shared_->got;
    return InputRead::Data;
}

DWORD WINAPI ThreadedHandleStream::ReaderThread(void* shared) {
    Shared* s = static_cast<Shared*>(shared);
    for (;;) {
        WaitForSingleObject(s->wanted, INFINITE);
        if (InterlockedCompareExchange(&s->quit, 0, 0) != 0) break;
        DWORD n = 0;
        // A message-mode pipe whose message is larger than the read gives
        // its first part with ERROR_MORE_DATA; the rest comes with the
        // next read.
        s->ok = ReadFile(s->handle, s->buffer, s->want, &n, nullptr) ||
                GetLastError() == ERROR_MORE_DATA;
        s->got = n;
        SetEvent(s->done);
    }
    Release(s);
    return 0;
}

void ThreadedHandleStream::Release(Shared* shared) {
    if (InterlockedDecrement(&shared->refs) != 0) return;
    if (shared->wanted != nullptr) CloseHandle(shared->wanted);
    if (shared->done != nullptr) CloseHandle(shared->done);
    HeapFree(GetProcessHeap(), 0, shared);
}

// Reads of one message: up to the caller's wait for its first byte, then
// bounded by the time since the last bytes came (GetTickCount64: a count of
// Sleep calls runs slow at the default timer resolution).
class FrameReader {
  public:
    FrameReader(InputStream& in, unsigned long firstByteWaitMs)
        : in_(in), firstByteWaitMs_(firstByteWaitMs), start_(GetTickCount64()) {}

    // Up to count bytes into dest; fewer when the stream ends or a wait
    // runs out.
    size_t read(char* dest, size_t count) {
        size_t got = 0;
        while (got < count) {
            unsigned long wait = 0;
            if (!waitLeft(&wait)) break;
            size_t n = 0;
            InputRead result = in_.read(dest + got, count - got, wait, &n);
            if (result == InputRead::EmptyMessage) {
                emptyMessages_ = true;
                continue;
            }
            if (result != InputRead::Data) break;
            got += n;
            begun_ = true;
            lastArrival_ = GetTickCount64();
        }
        return got;
    }

  private:
    // What is left of the wait that runs now: for the first byte (counted
    // from the start once empty messages have come), else for the next.
    bool waitLeft(unsigned long* wait) const {
        if (!begun_ && (firstByteWaitMs_ == INFINITE || !emptyMessages_)) {
            *wait = firstByteWaitMs_;
            return true;
        }
        ULONGLONG limit = begun_ ? kFrameGapLimitMs : firstByteWaitMs_;
        ULONGLONG idle = GetTickCount64() - (begun_ ? lastArrival_ : start_);
        if (idle >= limit) return false;
        *wait = static_cast<unsigned long>(limit - idle);
        return true;
    }

    InputStream& in_;
    unsigned long firstByteWaitMs_;
    ULONGLONG start_;
    bool begun_ = false;
    bool emptyMessages_ = false;
    ULONGLONG lastArrival_ = 0;
};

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

bool IsBlankCommandLine(const UTL_String& text) {
    const wchar_t* p = text.getWide();
    for (uint32_t i = 0; i < text.getLength(); ++i) {
        if (p[i] != L' ' && p[i] != L'\t' && p[i] != L'\r' && p[i] != L'\n') return false;
    }
    return true;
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
    DWORD error = 0;
    win32::UniqueModule resources(
        win32::CallWithLastError(error, [] { return LoadLibraryA("vsessres.dll"); }));
    if (!resources) {
        win32::DebugOutput("loadRewriteMarker",
                           "Failed to load the library: GLE=%lu - vsessres.dll", error);
        return marker;
    }
    char text[128] = {};
    if (LoadResourceStringA(resources.get(), kMarkerStringId, text, sizeof text) >= 1) {
        // Wide like the working command line, so that searches stay
        // unit-by-unit.
        marker = UTL_String(UTL_String(text).getWide());
    } else {
        win32::DebugOutput("loadRewriteMarker", "No string %u in vsessres.dll; the marker is -r",
                           kMarkerStringId);
    }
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

uint32_t FrameLength(const std::string& framed) {
    if (framed.size() < 4) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(framed.data());
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

FrameRead ReadFrame(InputStream& in, unsigned long firstByteWaitMs, std::string* framed) {
    framed->assign(4, '\0');
    FrameReader reader(in, firstByteWaitMs);
    size_t got = reader.read(&(*framed)[0], 4);
    framed->resize(got);
    if (got == 0) return FrameRead::Nothing;
    if (got < 4) return FrameRead::Cut;
    uint32_t length = FrameLength(*framed);
    if (length > kMaxMessageBytes) return FrameRead::TooLong;
    framed->resize(4 + static_cast<size_t>(length), '\0');
    size_t body = reader.read(&(*framed)[4], length);
    framed->resize(4 + body);
    return body == length ? FrameRead::Whole : FrameRead::Cut;
}

FrameRead ReadBrowserInput(int fd, unsigned long firstByteWaitMs, std::string* framed) {
    framed->clear();
    if (fd < 0) return FrameRead::Nothing;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return FrameRead::Nothing;
    switch (GetFileType(h)) {
        case FILE_TYPE_DISK: {
            // A parent that wrote the message into the file may have left
            // the position at its end.
            LARGE_INTEGER start = {};
            SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
            FileStream in(h);
            return ReadFrame(in, firstByteWaitMs, framed);
        }
        case FILE_TYPE_PIPE: {
            ThreadedHandleStream in(h);
            return ReadFrame(in, firstByteWaitMs, framed);
        }
        default:
            return FrameRead::Nothing;  // a console would wait for a person
    }
}

void WriteBrowserReply(FILE* out) {
    std::string reply = BrowserReply();
    std::fwrite(reply.data(), 1, reply.size(), out);
    std::fflush(out);
}

}  // namespace orvex
