#include "browser_message.h"

#include <cstring>

#include "version.h"

namespace orvex {

const char kReplyText[] = "\"version=" ORVEX_VERSION_TEXT "\"";
const UTL_WideChar kDefaultMarker[] = {'-', 'r', 0};

namespace {

const UTL_WideChar kEmptyText[] = {0};
const UTL_WideChar kQuoteText[] = {'"', 0};

// Reads of one message: up to the caller's wait for its first byte, then
// bounded by the time since the last bytes came.
class FrameReader {
  public:
    FrameReader(InputStream& in, MillisecondClock now, unsigned long firstByteWaitMs)
        : in_(in), now_(now), firstByteWaitMs_(firstByteWaitMs), start_(now()) {}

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
            lastArrival_ = now_();
        }
        return got;
    }

  private:
    // What is left of the wait that runs now: for the first byte (counted
    // from the start once empty messages have come), else for the next.
    bool waitLeft(unsigned long* wait) const {
        if (!begun_ && (firstByteWaitMs_ == kWaitForever || !emptyMessages_)) {
            *wait = firstByteWaitMs_;
            return true;
        }
        uint64_t limit = begun_ ? kFrameGapLimitMs : firstByteWaitMs_;
        uint64_t idle = now_() - (begun_ ? lastArrival_ : start_);
        if (idle >= limit) return false;
        *wait = static_cast<unsigned long>(limit - idle);
        return true;
    }

    InputStream& in_;
    MillisecondClock now_;
    unsigned long firstByteWaitMs_;
    uint64_t start_;
    bool begun_ = false;
    bool emptyMessages_ = false;
    uint64_t lastArrival_ = 0;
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

bool IsBlankCommandLine(const UTL_String& text) {
    const UTL_WideChar* p = text.getWide();
    for (uint32_t i = 0; i < text.getLength(); ++i) {
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') return false;
    }
    return true;
}

UTL_String RewriteBrowserMessage(const UTL_String& message, const UTL_String& marker) {
    uint32_t at = message.find(marker, 0);
    UTL_String tail = at == UTL_String::NOT_FOUND ? UTL_String(kEmptyText)
                                                  : message.substring(at, UTL_String::NOT_FOUND);

    // Deleting the backslash of the leftmost backslash-quote pair until none
    // is left removes every run of backslashes that stands before a quote; one
    // pass does the same without the quadratic cost on a long message.
    const UTL_WideChar* in = tail.getWide();
    uint32_t n = tail.getLength();
    std::basic_string<UTL_WideChar> unescaped;
    unescaped.reserve(n);
    for (uint32_t i = 0; i < n;) {
        if (in[i] != '\\') {
            unescaped.push_back(in[i++]);
            continue;
        }
        uint32_t run = i;
        while (run < n && in[run] == '\\') ++run;
        if (run >= n || in[run] != '"') unescaped.append(in + i, run - i);
        i = run;
    }
    tail = UTL_String(unescaped.c_str());

    uint32_t lastQuote = tail.findLast(UTL_String(kQuoteText), 0);
    if (lastQuote != UTL_String::NOT_FOUND) tail = tail.substring(0, lastQuote);

    uint32_t r = message.find(UTL_String(kDefaultMarker), 0);
    UTL_String head = r == UTL_String::NOT_FOUND ? message : message.substring(0, r);
    return head + tail;
}

uint32_t FrameLength(const std::string& framed) {
    if (framed.size() < 4) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(framed.data());
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

FrameRead ReadFrame(InputStream& in, MillisecondClock now, unsigned long firstByteWaitMs,
                    std::string* framed) {
    framed->assign(4, '\0');
    FrameReader reader(in, now, firstByteWaitMs);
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

}  // namespace orvex
