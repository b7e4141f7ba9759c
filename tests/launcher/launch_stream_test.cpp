#include "launch_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything a stream yields for a run of receives.
LaunchStream::Taken Feed(LaunchStream& stream, const std::vector<std::string>& receives) {
    LaunchStream::Taken all;
    for (const std::string& r : receives) {
        LaunchStream::Taken taken = stream.take(r.data(), r.size());
        all.launches.insert(all.launches.end(), taken.launches.begin(), taken.launches.end());
        all.dropped += taken.dropped;
    }
    return all;
}

struct StreamCase {
    const char* name;
    std::vector<std::string> receives;
    std::vector<std::string> launches;  // in order, over all receives
    size_t dropped;
};

// What a stream of receives yields, also when a launch message shares a
// receive with others, spans receives, or follows other text.
TEST(LaunchStream, EveryCompleteLaunchMessageOfTheStreamIsOneLaunch) {
    const std::string a = "<launch>x?h=a</launch>";
    const std::string b = "<launch>x?h=b</launch>";
    const std::string big = "<launch>?app=" + std::string(600, 'x') + "</launch>";
    const StreamCase cases[] = {
        {"one per receive", {a, b}, {a, b}, 0},
        {"five in one receive", {a + b + a + b + a}, {a, b, a, b, a}, 0},
        {"cut inside the text", {a.substr(0, 12), a.substr(12)}, {a}, 0},
        {"cut inside the opening tag", {"<lau", "nch>?h=a</launch>"}, {"<launch>?h=a</launch>"}, 0},
        {"cut inside the closing tag", {"<launch>?h=a</lau", "nch>"}, {"<launch>?h=a</launch>"}, 0},
        {"one byte per receive",
         {"<", "l", "a", "u", "n", "c", "h", ">", "<", "/", "l", "a", "u", "n", "c", "h", ">"},
         {"<launch></launch>"},
         0},
        {"after another message", {"<connect>c</connect>" + b}, {b}, 0},
        {"text around", {"hello " + a + "\n", " " + b + "\r\n"}, {a, b}, 0},
        {"the second half joined to the next", {a.substr(0, 5), a.substr(5) + b}, {a, b}, 0},
        {"longer than a receive", {big.substr(0, 512), big.substr(512)}, {big}, 0},
        {"to the first closing tag",
         {"<launch>a<launch>b</launch>c</launch>"},
         {"<launch>a<launch>b</launch>"},
         0},
        {"no tags", {"hello", "<connect>c</connect>", "</launch>"}, {}, 0},
        {"case matters", {"<LAUNCH>?h=a</LAUNCH>", "<Launch>?h=a</launch>"}, {}, 0},
        {"unfinished", {"<launch>?h=a", "</launc"}, {}, 0},
        {"a lone \"<\" is kept no longer than it could begin a tag",
         {"<", "x<launch>?h=a</launch>"},
         {"<launch>?h=a</launch>"},
         0},
        {"zero bytes are text",
         {std::string("<launch>?a\0b</launch>", 21)},
         {std::string("<launch>?a\0b</launch>", 21)},
         0},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchStream stream;
        LaunchStream::Taken taken = Feed(stream, c.receives);
        EXPECT_EQ(c.launches, taken.launches);
        EXPECT_EQ(c.dropped, taken.dropped);
    }
}

// A launch message longer than the limit is dropped once; the stream goes
// on with the next one.
TEST(LaunchStream, UnfinishedLaunchBeyondTheLimitIsDropped) {
    const size_t limit = 64;
    const std::string fits = "<launch>?app=" + std::string(limit - 22, 'x') + "</launch>";
    ASSERT_EQ(limit, fits.size());
    const std::string next = "<launch>?h=b</launch>";
    const StreamCase cases[] = {
        {"at the limit, in one receive", {fits}, {fits}, 0},
        {"at the limit, in pieces", {fits.substr(0, 30), fits.substr(30)}, {fits}, 0},
        {"one byte over, in one receive",
         {fits.substr(0, 13) + "x" + fits.substr(13) + next},
         {next},
         1},
        {"never closed",
         {"<launch>?app=" + std::string(40, 'x'), std::string(40, 'x'), "</launch>" + next},
         {next},
         1},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchStream stream(limit);
        LaunchStream::Taken taken = Feed(stream, c.receives);
        EXPECT_EQ(c.launches, taken.launches);
        EXPECT_EQ(c.dropped, taken.dropped);
    }
}

// A dropped launch message ends at its own "</launch>", also when a
// "<launch>" stands before it: the launches of a stream are the same for
// every way of cutting it into receives.
TEST(LaunchStream, TheSameBytesGiveTheSameLaunchesWhereverTheStreamIsCut) {
    const size_t limit = 64;
    const std::string a = "<launch>?h=a</launch>";
    const std::string b = "<launch>?h=b</launch>";
    const std::string c = "<launch>?h=c</launch>";
    const std::string stream = "<connect>c</connect>" + a +
                               // Too long, with a launch message of its own in its tail: one
                               // message, up to the first "</launch>".
                               "<launch>?h=long&app=" + std::string(60, 'x') +
                               "<launch>?h=inner</launch>" + "tail</launch>" + b +
                               // Too long, never holding a "<launch>" of its own.
                               "<launch>?h=" + std::string(80, 'y') + "</launch>" + c;
    const std::vector<std::string> launches = {a, b, c};
    for (size_t cut = 1; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::string> receives;
        for (size_t at = 0; at < stream.size(); at += cut)
            receives.push_back(stream.substr(at, cut));
        LaunchStream bytes(limit);
        LaunchStream::Taken taken = Feed(bytes, receives);
        EXPECT_EQ(launches, taken.launches);
        EXPECT_EQ(2u, taken.dropped);
    }
}

}  // namespace
