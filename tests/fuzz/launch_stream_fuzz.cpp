// The launch messages of a stream do not depend on where TCP cuts it: the
// stream fed in one take, in pieces of every size from 1 to 17, in receives
// of 500 and 512 bytes and at cut points drawn from the input gives the
// same launches, in the same order, and the same number of drops as a plain
// reading of the rule in launch_stream.h. What the stream holds between
// receives stays bounded by the limit.
//
// Input: the first byte b picks the limit, b + 1 (255: the real one, 64 KiB); the
// second seeds the drawn cut points, the rest is the stream.
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launch_stream.h"

namespace {

struct Launches {
    std::vector<std::string> launches;
    size_t dropped = 0;
};

const std::string kOpen = "<launch>";
const std::string kClose = "</launch>";

// From each "<launch>" to the first "</launch>" after it, in order; longer
// than the limit is a drop, and so is an unfinished message that reached
// the limit.
Launches ByTheRule(const std::string& stream, size_t limit) {
    Launches out;
    size_t at = 0;
    for (;;) {
        const size_t open = stream.find(kOpen, at);
        if (open == std::string::npos) break;
        const size_t close = stream.find(kClose, open + kOpen.size());
        if (close == std::string::npos) {
            if (stream.size() - open >= limit) ++out.dropped;
            break;
        }
        const size_t end = close + kClose.size();
        if (end - open <= limit) {
            out.launches.push_back(stream.substr(open, end - open));
        } else {
            ++out.dropped;
        }
        at = end;
    }
    return out;
}

std::string Describe(const std::string& stream, size_t limit, const char* cuts) {
    return "limit " + std::to_string(limit) + ", " + cuts + ", stream " + fuzz::Shown(stream);
}

// Feeds the stream in pieces of the sizes that nextSize gives, comparing
// each launch with the expected one as it comes; after every take, what the
// stream holds is at most twice the limit and the largest piece so far (a
// string's capacity at most doubles the longest text it held).
template <typename NextSize>
void FeedInPieces(const std::string& stream, size_t limit, const Launches& expected,
                  const char* cuts, NextSize nextSize) {
    const size_t before = __sanitizer_get_current_allocated_bytes();
    size_t next = 0;
    size_t dropped = 0;
    size_t largestPiece = 0;
    {
        LaunchStream launchStream(limit);
        for (size_t at = 0; at < stream.size();) {
            size_t n = nextSize();
            if (n > stream.size() - at) n = stream.size() - at;
            if (n > largestPiece) largestPiece = n;
            {
                LaunchStream::Taken taken = launchStream.take(stream.data() + at, n);
                for (const std::string& launch : taken.launches) {
                    FUZZ_REQUIRE(
                        next < expected.launches.size() && launch == expected.launches[next],
                        "launch " + std::to_string(next) + " " + fuzz::Shown(launch) + ", " +
                            Describe(stream, limit, cuts));
                    ++next;
                }
                dropped += taken.dropped;
            }
            at += n;
            const size_t held = __sanitizer_get_current_allocated_bytes() - before;
            FUZZ_REQUIRE(held <= 2 * (limit + largestPiece) + 64,
                         "holds " + std::to_string(held) + " bytes after " + std::to_string(at) +
                             ", " + Describe(stream, limit, cuts));
        }
    }
    FUZZ_REQUIRE(next == expected.launches.size(),
                 std::to_string(next) + " of " + std::to_string(expected.launches.size()) +
                     " launches, " + Describe(stream, limit, cuts));
    FUZZ_REQUIRE(dropped == expected.dropped, std::to_string(dropped) + " drops instead of " +
                                                  std::to_string(expected.dropped) + ", " +
                                                  Describe(stream, limit, cuts));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t limit = data[0] == 255 ? kLaunchMessageLimit : size_t{data[0]} + 1;
    uint32_t seed = data[1] * 2654435761u + 1;
    const std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);
    const Launches expected = ByTheRule(stream, limit);

    FeedInPieces(stream, limit, expected, "one take", [&] { return stream.size(); });
    for (size_t piece = 1; piece <= 17; ++piece) {
        const std::string cuts = "pieces of " + std::to_string(piece);
        FeedInPieces(stream, limit, expected, cuts.c_str(), [&] { return piece; });
    }
    FeedInPieces(stream, limit, expected, "receives of 500", [] { return size_t{500}; });
    FeedInPieces(stream, limit, expected, "receives of 512", [] { return size_t{512}; });
    FeedInPieces(stream, limit, expected, "drawn cuts", [&] {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return size_t{1} + seed % (2 * limit + 16);
    });
    return 0;
}
