#include "browser.h"

#include <windows.h>

#include <io.h>

#include <cstring>
#include <utility>

#include "debug_output.h"
#include "last_error.h"
#include "unique_resource.h"

namespace orvex {

static_assert(kWaitForever == INFINITE, "the wait that never runs out");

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

uint64_t TickCount() { return GetTickCount64(); }

}  // namespace

UTL_String DecodeUtf8(const std::string& text) {
    if (text.empty()) return UTL_String(L"");
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return UTL_String(L"");
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return UTL_String(wide.c_str());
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

FrameRead ReadFrame(InputStream& in, unsigned long firstByteWaitMs, std::string* framed) {
    return ReadFrame(in, TickCount, firstByteWaitMs, framed);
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
