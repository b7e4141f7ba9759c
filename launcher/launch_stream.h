// Finds the launch messages in the byte stream of the portal client's
// connection.
//
// TCP keeps no message boundaries: messages sent a few milliseconds apart
// arrive in one receive, and one message can span two. Every complete
// "<launch>...</launch>" of the stream, from a "<launch>" to the first
// "</launch>" after it, is one launch message, in the order of the stream;
// the text around launch messages is none. A launch message longer than the
// limit is dropped whole, up to its own "</launch>": the launches that the
// bytes give do not depend on where the stream was cut.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The most that is held of an unfinished launch message; a longer one is
// dropped.
constexpr size_t kLaunchMessageLimit = 64 * 1024;

class LaunchStream {
  public:
    struct Taken {
        // The launch messages that the bytes completed, tags included.
        std::vector<std::string> launches;
        // Launch messages dropped for being longer than the limit.
        size_t dropped = 0;
    };

    explicit LaunchStream(size_t limit = kLaunchMessageLimit) : limit_(limit) {}

    // Takes the next n bytes of the stream.
    Taken take(const char* data, size_t n);

  private:
    // Searches pending_ from where a "</launch>" can begin that the last
    // search did not see whole.
    size_t closeSearchStart() const;

    size_t limit_;
    enum class State {
        Outside,   // between launch messages
        Inside,    // in a launch message
        Dropping,  // in a launch message that is too long
    };
    State state_ = State::Outside;
    // Outside: the end of the stream that could begin "<launch>". Inside: the
    // message so far, from its "<launch>". Dropping: the end of the stream
    // that could begin "</launch>".
    std::string pending_;
    // Inside a launch message: the bytes of pending_ already searched.
    size_t searched_ = 0;
};
