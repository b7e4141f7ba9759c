#include "launch_stream.h"

#include <algorithm>
#include <cstring>

namespace {

const char kOpen[] = "<launch>";
const char kClose[] = "</launch>";
const size_t kOpenLength = sizeof kOpen - 1;
const size_t kCloseLength = sizeof kClose - 1;

// The length of the longest end of text that is the beginning of tag
// (shorter than the tag itself).
size_t tagPrefixAtEnd(const std::string& text, const char* tag, size_t tagLength) {
    for (size_t n = std::min(text.size(), tagLength - 1); n > 0; --n) {
        if (text.compare(text.size() - n, n, tag, n) == 0) return n;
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
    if (state_ == State::Outside && pending_.empty() && std::memchr(data, '<', n) == nullptr) {
        return taken;
    }
    pending_.append(data, n);
    for (;;) {
        if (state_ == State::Dropping) {
            size_t close = pending_.find(kClose);
            if (close == std::string::npos) {
                pending_.erase(0, pending_.size() - tagPrefixAtEnd(pending_, kClose, kCloseLength));
                return taken;
            }
            pending_.erase(0, close + kCloseLength);
            state_ = State::Outside;
        }
        if (state_ == State::Outside) {
            size_t open = pending_.find(kOpen);
            if (open == std::string::npos) {
                pending_.erase(0, pending_.size() - tagPrefixAtEnd(pending_, kOpen, kOpenLength));
                return taken;
            }
            pending_.erase(0, open);
            state_ = State::Inside;
            searched_ = kOpenLength;
        }
        size_t close = pending_.find(kClose, closeSearchStart());
        if (close == std::string::npos) {
            searched_ = pending_.size();
            if (pending_.size() >= limit_) {
                // Its own "</launch>" is still to come; a "<launch>" before
                // it is part of the dropped message.
                ++taken.dropped;
                pending_.erase(0, pending_.size() - tagPrefixAtEnd(pending_, kClose, kCloseLength));
                state_ = State::Dropping;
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
        state_ = State::Outside;
    }
}
