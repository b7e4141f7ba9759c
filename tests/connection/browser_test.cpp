#include "browser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using orvex_test::Narrow;
using orvex_test::Widen;

// An empty string is answered without calling getWide, so the tests do not depend on what that
// returns when there is no text.
std::wstring Text(const UTL_String& s) {
    return s.getLength() == 0 ? std::wstring() : std::wstring(s.getWide());
}

std::wstring Rewrite(const std::wstring& message, const std::wstring& marker = L"-r") {
    return Text(
        orvex::RewriteBrowserMessage(UTL_String(message.c_str()), UTL_String(marker.c_str())));
}

TEST(BrowserReply, IsTheFramedVersionText) {
    std::string reply = orvex::BrowserReply();
    // The prefix 0x15 is 21: 19 characters of version text and its two quotes. With the four
    // prefix bytes that makes 25.
    EXPECT_EQ(reply, std::string("\x15\0\0\0\"version=5.0.2.24620\"", 25));
}

// The result is two pieces joined: the message up to -r, then the message from the marker up to
// its last quote, with the backslashes before quotes dropped. Without -r the first piece is the
// whole message; without the marker the second is empty. So "a -session b" with marker -session
// gives "a -session b" plus "-session b", and "a -r b" gives just "a ".
TEST(BrowserRewrite, Examples) {
    // B is a backslash and Q a double quote in the names.
    const struct {
        const char* name;
        const wchar_t* message;
        const wchar_t* marker;
        const wchar_t* expected;
    } cases[] = {
        {"-r BQa bBQ cBQ", L"-r \\\"a b\\\" c\\\"", L"-r", L"-r \"a b\" c"},
        {"head before -r and marker tail", L"pre -r x", L"-r", L"pre -r x"},
        {"neither marker nor -r", L"chrome-extension://abc/ --parent-window=0", L"-r",
         L"chrome-extension://abc/ --parent-window=0"},
        {"empty message", L"", L"-r", L""},
        {"runs of backslashes before a quote all go", L"-r a\\\\\\\"b\"", L"-r", L"-r a\"b"},
        {"backslashes not before a quote stay", L"-r C:\\dir\\f \\x", L"-r", L"-r C:\\dir\\f \\x"},
        {"trailing backslashes stay", L"-r a\\\\", L"-r", L"-r a\\\\"},
        {"cut before the last quote", L"-r \"one\" \"two\"}", L"-r", L"-r \"one\" \"two"},
        {"other marker, head still up to -r", L"{\"x -r y -session \\\"s\\\" -hostid h\"}",
         L"-session", L"{\"x -session \"s\" -hostid h"},
        {"other marker absent: head only", L"a -r b", L"-session", L"a "},
        {"marker without -r: whole message twice over", L"a -session b", L"-session",
         L"a -session b-session b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Rewrite(c.message, c.marker), c.expected);
    }
}

// With 200000 escaped quotes the message has 400004 characters, enough for a quadratic rewrite to
// show as a very slow run. The assertion itself is on the text: 200000 quotes lose their
// backslashes and the last one is cut together with the x.
TEST(BrowserRewrite, LongMessageOfEscapesIsLinear) {
    std::wstring message = L"-r ";
    for (int i = 0; i < 200000; ++i) message += L"\\\"";
    message += L"x";
    std::wstring out = Rewrite(message);
    // Every backslash goes; the last quote and what follows are cut.
    EXPECT_EQ(out, L"-r " + std::wstring(199999, L'"'));
}

// Offset six skips the four prefix bytes and the opening brace and quote of the JSON text. The
// closing quote and brace are still there, as in abc"}; RewriteBrowserMessage later cuts at the
// last quote. A frame of six bytes or fewer has no text and gives an empty string.
TEST(BrowserMessage, TextStartsAtOffsetSixAndEndsAtZero) {
    const struct {
        const char* name;
        std::string framed;
        std::string expected;
    } cases[] = {
        {"framed message", std::string("\x08\0\0\0{\"abc\"}", 11), "abc\"}"},
        {"stops at the first zero", std::string("\x08\0\0\0{\"ab\0c", 10), "ab"},
        {"six bytes give nothing", std::string("\x01\0\0\0{\"", 6), ""},
        {"seven bytes give one", std::string("\x01\0\0\0{\"x", 7), "x"},
        {"short", std::string("\x01\0", 2), ""},
        {"the prefix is not used", std::string("\xFF\xFF\xFF\xFF..long text", 15), "long text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orvex::MessageTextFromFrame(c.framed), c.expected);
    }
}

// Covers sequences of two, three and four bytes; the last becomes the surrogate pair D83D DE00, as
// wchar_t has 16 bits here. The literals around the invalid byte are split because b is a hex
// digit and would otherwise be taken into the \xFF escape.
TEST(BrowserMessage, DecodesUtf8) {
    EXPECT_EQ(Text(orvex::DecodeUtf8("-hostid caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")),
              L"-hostid caf\x00e9 \x20ac \xD83D\xDE00");
    EXPECT_EQ(Text(orvex::DecodeUtf8("")), L"");
    // Invalid sequences become replacement characters; nothing is lost around them.
    EXPECT_EQ(Text(orvex::DecodeUtf8("a\xFF"
                                     "b")),
              L"a\xFFFD"
              L"b");
}

// A stream that gives scripted bytes, ends or time-outs, and records how
// long each read was allowed to wait.
class ScriptedStream : public orvex::InputStream {
  public:
    // One scripted outcome. A Data step needs at least one byte, or the reader would be told of
    // data and get none.
    struct Step {
        orvex::InputRead result;
        std::string bytes;  // with Data: given over as many reads as it takes
    };
    explicit ScriptedStream(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // Plays the current step. A Data step larger than max is handed over in parts: 7 bytes asked
    // for 4 at a time come as 4 and then 3. With TimedOut or Ended neither dest nor *got is
    // written, so a reader must look at the result first.
    orvex::InputRead read(char* dest, size_t max, unsigned long waitMs, size_t* got) override {
        waits.push_back(waitMs);
        // A reader that goes on after the last step gets an end instead of an index past the
        // vector, and the count lets the test fail for it.
        if (next_ == steps_.size()) {
            ++readsPastTheScript;
            return orvex::InputRead::Ended;
        }
        // Taken by reference, because the bytes already given are erased from the step itself.
        Step& step = steps_[next_];
        if (step.result != orvex::InputRead::Data) {
            ++next_;
            return step.result;
        }
        size_t n = std::min(max, step.bytes.size());
        step.bytes.copy(dest, n);
        step.bytes.erase(0, n);
        // The step stays current until its last byte is gone.
        if (step.bytes.empty()) ++next_;
        *got = n;
        return orvex::InputRead::Data;
    }

    std::vector<unsigned long> waits;
    int readsPastTheScript = 0;

  private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};

TEST(BrowserFrame, OnlyAWholeFrameIsAMessage) {
    using F = orvex::FrameRead;
    using R = orvex::InputRead;
    const std::string frame("\x03\0\0\0{\"x", 7);
    const struct {
        const char* name;
        std::vector<ScriptedStream::Step> steps;
        F result;
        std::string framed;
    } cases[] = {
        {"whole message at once", {{R::Data, frame}}, F::Whole, frame},
        {"bytes after the message stay unread", {{R::Data, frame + "EXTRA"}}, F::Whole, frame},
        {"prefix and body in pieces",
         {{R::Data, "\x03"},
          {R::Data, std::string("\0\0", 2)},
          {R::Data, std::string("\0{", 2)},
          {R::Data, "\"x"}},
         F::Whole,
         frame},
        {"zero length", {{R::Data, std::string("\0\0\0\0{", 5)}}, F::Whole, std::string(4, '\0')},
        {"half a prefix, then a gap",
         {{R::Data, std::string("\x40\0", 2)}, {R::TimedOut, ""}},
         F::Cut,
         std::string("\x40\0", 2)},
        {"prefix 16 and 3 bytes, then a gap",
         {{R::Data, std::string("\x10\0\0\0abc", 7)}, {R::TimedOut, ""}},
         F::Cut,
         std::string("\x10\0\0\0abc", 7)},
        {"one byte short, then closed",
         {{R::Data, std::string("\x03\0\0\0{\"", 6)}, {R::Ended, ""}},
         F::Cut,
         std::string("\x03\0\0\0{\"", 6)},
        {"writer closes after a byte", {{R::Data, "\x01"}, {R::Ended, ""}}, F::Cut, "\x01"},
        {"three bytes of the prefix, then closed",
         {{R::Data, std::string("\0\0\0", 3)}, {R::Ended, ""}},
         F::Cut,
         std::string("\0\0\0", 3)},
        {"empty messages inside the frame",
         {{R::Data, std::string("\x03\0", 2)},
          {R::EmptyMessage, ""},
          {R::EmptyMessage, ""},
          {R::Data, std::string("\0\0{\"x", 5)}},
         F::Whole,
         frame},
        {"an empty message, then closed",
         {{R::Data, std::string("\x03\0\0\0{", 5)}, {R::EmptyMessage, ""}, {R::Ended, ""}},
         F::Cut,
         std::string("\x03\0\0\0{", 5)},
        {"writer closes without a byte", {{R::Ended, ""}}, F::Nothing, ""},
        {"prefix above 1 MiB: nothing more",
         {{R::Data, std::string("\x01\x00\x10\x00{\"abc", 9)}},
         F::TooLong,
         std::string("\x01\x00\x10\x00", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream in(c.steps);
        std::string framed = "stale";
        EXPECT_EQ(orvex::ReadFrame(in, INFINITE, &framed), c.result);
        EXPECT_TRUE(framed == c.framed) << "got " << framed.size() << " bytes";
        EXPECT_EQ(in.readsPastTheScript, 0);
        ASSERT_FALSE(in.waits.empty());
        EXPECT_EQ(in.waits[0], static_cast<unsigned long>(INFINITE));
        for (size_t i = 1; i < in.waits.size(); ++i) {
            EXPECT_GT(in.waits[i], 0ul) << "read " << i;
            EXPECT_LE(in.waits[i], orvex::kFrameGapLimitMs) << "read " << i;
        }
    }
}

// A time-out before any byte is Nothing and not Cut, and it is not retried: exactly one wait is
// recorded, with the caller's own limit.
TEST(BrowserFrame, FirstByteWaitsAsLongAsTheCallerSays) {
    ScriptedStream silent({{orvex::InputRead::TimedOut, ""}});
    std::string framed = "stale";
    EXPECT_EQ(orvex::ReadFrame(silent, orvex::kFrameGapLimitMs, &framed),
              orvex::FrameRead::Nothing);
    EXPECT_EQ(framed, "");
    EXPECT_EQ(silent.waits, std::vector<unsigned long>{orvex::kFrameGapLimitMs});
}

// The reader against real streams: a file and a pipe alike are read by
// their prefix, and never to their end.
class BrowserInput : public ::testing::Test {
  protected:
    orvex_test::TempDir dir_;

    // Binary mode is essential: in text mode the runtime would turn CR LF into LF and take 0x1A as
    // the end of the file. The caller owns the descriptor and closes it, as the next call writes
    // the same in.bin again. A failed open gives -1.
    int OpenFileWith(const std::string& bytes) {
        std::wstring path = dir_ / L"in.bin";
        orvex_test::WriteFileBytes(path, bytes);
        return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    }
};

// The first file states 6 bytes, which are brace, quote, x, 0x1A, CR and LF; the exclamation mark
// after them must be left out. The third states 64 bytes but holds 4, so it is Cut.
TEST_F(BrowserInput, FileIsReadByItsPrefixFromItsStart) {
    using F = orvex::FrameRead;
    const struct {
        const char* name;
        std::string bytes;
        F result;
        std::string framed;
    } cases[] = {
        {"message with 0x1A and CR LF", std::string("\x06\0\0\0{\"x\x1A\r\n!", 11), F::Whole,
         std::string("\x06\0\0\0{\"x\x1A\r\n", 10)},
        {"more after the message", std::string("\x03\0\0\0{\"x\x1A\r\n", 10), F::Whole,
         std::string("\x03\0\0\0{\"x", 7)},
        {"prefix longer than the file", std::string("\x40\0\0\0{\"ab", 8), F::Cut,
         std::string("\x40\0\0\0{\"ab", 8)},
        {"empty file", "", F::Nothing, ""},
    };
    for (const auto& c : cases) {
        // A parent that wrote the file through the same handle leaves its
        // position at the end.
        for (bool atEnd : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (atEnd ? ", position at the end" : ""));
            int fd = OpenFileWith(c.bytes);
            ASSERT_GE(fd, 0);
            // The reader has to go back to the start of a file by itself; reading from here it
            // would meet the end at once and report Nothing.
            if (atEnd) _lseek(fd, 0, SEEK_END);
            std::string framed = "stale";
            EXPECT_EQ(orvex::ReadBrowserInput(fd, INFINITE, &framed), c.result);
            EXPECT_TRUE(framed == c.framed) << "got " << framed.size() << " bytes";
            _close(fd);
        }
    }
}

// The write end stays open during the read, so a reader that waited for the end of the stream
// would hang here. The lengths 0x100001 and 0x100000 test both sides of the 1 MiB limit, which is
// itself allowed.
TEST_F(BrowserInput, PipeIsReadByItsPrefixWhileStillOpen) {
    using F = orvex::FrameRead;
    const struct {
        const char* name;
        std::string written;
        F result;
        std::string expected;
    } cases[] = {
        {"exact message, more after it", std::string("\x05\0\0\0{\"abcEXTRA", 13), F::Whole,
         std::string("\x05\0\0\0{\"abc", 9)},
        {"prefix above 1 MiB", std::string("\x01\x00\x10\x00{\"abc", 9), F::TooLong,
         std::string("\x01\x00\x10\x00", 4)},
        {"prefix of 1 MiB exactly is read",
         std::string("\x00\x00\x10\x00", 4) + std::string(1 << 20, 'x'), F::Whole,
         std::string("\x00\x00\x10\x00", 4) + std::string(1 << 20, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        // The test writes and reads on one thread, so the pipe must hold the largest message at
        // once: 1048580 bytes in a buffer of 2097152.
        ASSERT_EQ(_pipe(fds, 2 << 20, _O_BINARY), 0);
        ASSERT_EQ(_write(fds[1], c.written.data(), static_cast<unsigned>(c.written.size())),
                  static_cast<int>(c.written.size()));
        std::string framed;
        EXPECT_EQ(orvex::ReadBrowserInput(fds[0], INFINITE, &framed), c.result);  // fds[1] open
        // The sizes are compared first, so a failure gives two numbers and not a megabyte of text.
        EXPECT_EQ(framed.size(), c.expected.size());
        EXPECT_TRUE(framed == c.expected);
        _close(fds[0]);
        _close(fds[1]);
    }
}

TEST_F(BrowserInput, ClosedOrShortPipe) {
    using F = orvex::FrameRead;
    const struct {
        std::string written;
        F result;
    } cases[] = {
        {std::string(), F::Nothing},
        {std::string("\x09\0", 2), F::Cut},
        {std::string("\x09\0\0\0{\"ab", 8), F::Cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.size());
        int fds[2];
        ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
        _write(fds[1], c.written.data(), static_cast<unsigned>(c.written.size()));
        // Closed before the read, so the reader meets the end of the stream; with INFINITE it
        // would otherwise wait for bytes that never come.
        _close(fds[1]);
        std::string framed;
        EXPECT_EQ(orvex::ReadBrowserInput(fds[0], INFINITE, &framed), c.result);
        // What was written comes back in full even when the frame is Cut.
        EXPECT_TRUE(framed == c.written);
        _close(fds[0]);
    }
}

// The C runtime's _fileno gives -2 for a standard stream that has nothing behind it. Even with an
// endless wait the call must return at once with Nothing.
TEST(BrowserInputNone, InvalidDescriptorReadsNothing) {
    std::string framed;
    EXPECT_EQ(orvex::ReadBrowserInput(-2, INFINITE, &framed), orvex::FrameRead::Nothing);
}

}  // namespace
