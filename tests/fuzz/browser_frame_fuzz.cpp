// The browser frame reader over a scripted standard input with a clock of
// its own: bytes in pieces, empty messages, the end, and the delays before
// each. Whatever the script:
// - the result is the plain reading of the rule in browser_message.h over
//   the bytes that came in time (the first byte within the first wait, each
//   later one less than the gap limit after the last that came): nothing
//   when none came, too long when the prefix gives more than the limit,
//   whole when the prefix and as many bytes as it gives came, cut otherwise;
// - the framed bytes are exactly those: the prefix and the message of a
//   whole frame, the prefix alone of one too long, all that came of a cut
//   one;
// - the reader takes from the stream no byte past the frame (the stream
//   delivers exactly the framed bytes), asks for no empty read and reads
//   nothing after the end or a wait that ran out;
// - the message text of a whole frame is its bytes from offset 6 up to the
//   first zero byte.
//
// Input: the first byte picks the wait for the first byte (forever, the gap
// limit, or a multiple of 50 ms up to 3150); then steps, each a byte whose
// low three bits give the kind (0-3 bytes that follow: a count byte and that
// many bytes plus one; 4 a run: two count bytes, big-endian, and one byte
// repeated up to 32 KiB times, or up to 16 KiB either side of the limit
// when the count's top bit is set; 5 an empty message; 6 the end; 7 the four
// bytes that follow, a length prefix) and whose high five bits give the
// delay before it. A script that runs out ends the stream.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "browser_message.h"
#include "fuzz_support.h"

namespace {

using orvex::FrameRead;
using orvex::InputRead;

// The delays, from none to well past the gap limit, with its edges.
const uint64_t kDelays[32] = {0,    0,    0,    0,    0,    0,    0,    0,    1,     2,     5,
                              10,   50,   100,  250,  500,  999,  1000, 1001, 1500,  1998,  1999,
                              2000, 2001, 2002, 2500, 3000, 3149, 3150, 4000, 10000, 100000};

// What the runs of one script hold at most: two frames at the limit.
constexpr size_t kMaxRunBytes = 2 * (orvex::kMaxMessageBytes + 16384);

struct Step {
    InputRead kind = InputRead::Data;
    uint64_t delay = 0;
    std::string bytes;
};

uint64_t gNow = 0;
uint64_t Now() { return gNow; }

// Gives the script to the reader, the clock running as the reader waits: a
// step comes when its delay is shorter than the wait (or the wait is
// forever); otherwise the wait runs out and the stream is given up, as the
// threaded pipe reader gives it up.
class ScriptedStream : public orvex::InputStream {
  public:
    explicit ScriptedStream(const std::vector<Step>& steps) : steps_(steps) {}

    InputRead read(char* dest, size_t max, unsigned long waitMs, size_t* got) override {
        FUZZ_REQUIRE(!over_, "a read after the stream ended or a wait ran out");
        FUZZ_REQUIRE(max > 0, "a read of no bytes");
        if (next_ == steps_.size()) {
            over_ = true;
            return InputRead::Ended;
        }
        const Step& step = steps_[next_];
        // The rest of a step that a read took in part comes at once.
        const uint64_t delay = taken_ == 0 ? step.delay : 0;
        if (waitMs != orvex::kWaitForever && delay >= waitMs) {
            gNow += waitMs;
            over_ = true;
            return InputRead::TimedOut;
        }
        gNow += delay;
        if (step.kind != InputRead::Data) {
            ++next_;
            if (step.kind == InputRead::Ended) over_ = true;
            return step.kind;
        }
        const size_t n = std::min(max, step.bytes.size() - taken_);
        step.bytes.copy(dest, n, taken_);
        taken_ += n;
        if (taken_ == step.bytes.size()) ++next_, taken_ = 0;
        delivered += n;
        *got = n;
        return InputRead::Data;
    }

    size_t delivered = 0;

  private:
    const std::vector<Step>& steps_;
    size_t next_ = 0;
    size_t taken_ = 0;  // of the bytes of steps_[next_]
    bool over_ = false;
};

// The bytes that come in time, by the rule: the first within the first
// wait from the start, each later one less than the gap limit after the
// last that came; empty messages bring nothing and the end stops all.
std::string BytesInTime(const std::vector<Step>& steps, unsigned long firstByteWaitMs) {
    std::string bytes;
    uint64_t at = 0, last = 0;
    for (const Step& step : steps) {
        at += step.delay;
        if (step.kind == InputRead::Ended) break;
        if (step.kind != InputRead::Data) continue;
        if (bytes.empty() ? firstByteWaitMs != orvex::kWaitForever && at >= firstByteWaitMs
                          : at - last >= orvex::kFrameGapLimitMs) {
            break;
        }
        bytes += step.bytes;
        last = at;
    }
    return bytes;
}

struct Expected {
    FrameRead result;
    std::string framed;
};

Expected ByTheRule(const std::string& bytes) {
    if (bytes.empty()) return {FrameRead::Nothing, ""};
    if (bytes.size() < 4) return {FrameRead::Cut, bytes};
    uint64_t length = 0;
    for (int i = 3; i >= 0; --i) length = length * 256 + static_cast<unsigned char>(bytes[i]);
    if (length > orvex::kMaxMessageBytes) return {FrameRead::TooLong, bytes.substr(0, 4)};
    if (bytes.size() >= 4 + length) return {FrameRead::Whole, bytes.substr(0, 4 + length)};
    return {FrameRead::Cut, bytes};
}

const char* Name(FrameRead r) {
    switch (r) {
        case FrameRead::Nothing:
            return "nothing";
        case FrameRead::Whole:
            return "whole";
        case FrameRead::Cut:
            return "cut";
        case FrameRead::TooLong:
            return "too long";
    }
    return "?";
}

std::string Describe(const std::vector<Step>& steps, unsigned long firstByteWaitMs) {
    std::string out = "first byte wait " + std::to_string(firstByteWaitMs) + ", steps:";
    for (const Step& s : steps) {
        out += "\n  after " + std::to_string(s.delay) + " ms: ";
        switch (s.kind) {
            case InputRead::Data:
                out += s.bytes.size() <= 64 ? fuzz::Shown(s.bytes)
                                            : std::to_string(s.bytes.size()) + " bytes";
                break;
            case InputRead::EmptyMessage:
                out += "empty message";
                break;
            case InputRead::Ended:
                out += "end";
                break;
            case InputRead::TimedOut:
                out += "?";
                break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned long firstByteWaitMs;
    switch (data[0] % 4) {
        case 0:
        case 1:
            firstByteWaitMs = orvex::kWaitForever;
            break;
        case 2:
            firstByteWaitMs = orvex::kFrameGapLimitMs;
            break;
        default:
            firstByteWaitMs = (data[0] / 4) * 50ul;
            break;
    }
    std::vector<Step> steps;
    size_t runBytes = 0;
    for (size_t i = 1; i < size;) {
        const uint8_t op = data[i++];
        Step step;
        step.delay = kDelays[op >> 3];
        switch (op & 7) {
            case 5:
                step.kind = InputRead::EmptyMessage;
                break;
            case 6:
                step.kind = InputRead::Ended;
                break;
            case 4: {
                size_t c = 0;
                for (int k = 0; k < 2 && i < size; ++k) c = c * 256 + data[i++];
                size_t count = c < 32768 ? c + 1 : orvex::kMaxMessageBytes - 16384 + c % 32768;
                if (count > kMaxRunBytes - runBytes) count = kMaxRunBytes - runBytes;
                if (count == 0) continue;
                runBytes += count;
                step.bytes.assign(count, static_cast<char>(i < size ? data[i++] : 'x'));
                break;
            }
            case 7:
            default: {
                size_t n = (op & 7) == 7 ? 4 : size_t{i < size ? data[i++] : 0u} + 1;
                if (n > size - i) n = size - i;
                step.bytes.assign(reinterpret_cast<const char*>(data + i), n);
                i += n;
                if (n == 0) continue;  // a read gives at least one byte
                break;
            }
        }
        steps.push_back(std::move(step));
    }

    const Expected expected = ByTheRule(BytesInTime(steps, firstByteWaitMs));
    gNow = 1000000;
    ScriptedStream in(steps);
    std::string framed = "stale";
    const FrameRead result = orvex::ReadFrame(in, Now, firstByteWaitMs, &framed);
    FUZZ_REQUIRE(result == expected.result, std::string(Name(result)) + " instead of " +
                                                Name(expected.result) + ", " +
                                                Describe(steps, firstByteWaitMs));
    FUZZ_REQUIRE(framed == expected.framed, std::to_string(framed.size()) +
                                                " framed bytes instead of " +
                                                std::to_string(expected.framed.size()) + ", " +
                                                Describe(steps, firstByteWaitMs));
    FUZZ_REQUIRE(in.delivered == framed.size(),
                 "the reader took " + std::to_string(in.delivered) + " bytes for a frame of " +
                     std::to_string(framed.size()) + ", " + Describe(steps, firstByteWaitMs));

    if (result == FrameRead::Whole) {
        // memchr: a loop of its own would trace a comparison per byte of a
        // frame of up to 1 MiB.
        std::string text;
        if (framed.size() > 6) {
            const char* begin = framed.data() + 6;
            const void* zero = std::memchr(begin, '\0', framed.size() - 6);
            text.assign(begin, zero == nullptr ? framed.data() + framed.size()
                                               : static_cast<const char*>(zero));
        }
        const std::string got = orvex::MessageTextFromFrame(framed);
        FUZZ_REQUIRE(got == text, "message text " + fuzz::Shown(got) + " instead of " +
                                      fuzz::Shown(text) + " of " + fuzz::Shown(framed));
    }
    return 0;
}
