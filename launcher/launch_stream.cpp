#include "launch_stream.h"

#include <algorithm>
#include <cstring>

namespace {

const char kOpen[] = "<launch>";
const char kClose[] = "</launch>";
const size_t kOpenLength = sizeof kOpen - 1;
const size_t kCloseLength = sizeof kClose - 1;

// The length of the longest end of text that is the beginning of kOpen
// (shorter than kOpen itself).
size_t openTagPrefixAtEnd(const std::string& text) {
    for (size_t n = std::min(text.size(), kOpenLength - 1); n > 0; --n) {
        if (text.compare(text.size() - n, n, kOpen, n) == 0) return n;
    }
    return 0;
}

}  // namespace

size_t LaunchStream::closeSearchStart() const {
    const size_t overlap = kCloseLength - 1;
    return std::max(kOpenLength, searched_ > overlap ? searched_ - overlap : 0);
}

LaunchStream::Taken LaunchStream::take(const char* data, size_t n) {
    Taken taken;
    // Most of what the portal client sends holds no tag at all.
    if (!inLaunch_ && pending_.empty() && std::memchr(data, '<', n) == nullptr) return taken;
    pending_.append(data, n);
    for (;;) {
        if (!inLaunch_) {
            size_t open = pending_.find(kOpen);
            if (open == std::string::npos) {
                pending_.erase(0, pending_.size() - openTagPrefixAtEnd(pending_));
                return taken;
            }
            pending_.erase(0, open);
            inLaunch_ = true;
            searched_ = kOpenLength;
        }
        size_t close = pending_.find(kClose, closeSearchStart());
        if (close == std::string::npos) {
            searched_ = pending_.size();
            if (pending_.size() >= limit_) {
                ++taken.dropped;
                pending_.clear();
                inLaunch_ = false;
            }
            return taken;
        }
        const size_t end = close + kCloseLength;
        if (end <= limit_) {
            taken.launches.push_back(pending_.substr(0, end));
        } else {
            ++taken.dropped;
        }
        pending_.erase(0, end);
        inLaunch_ = false;
    }
}
