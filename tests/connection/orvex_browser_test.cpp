// orvex.exe started as a browser's native-messaging host and as a plain
// connection program: the framed reply, the rewrite of the message into the
// command line handed to vsess, the per-user client key, the exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser.h"
#include "orvex_runner.h"
#include "test_support.h"

namespace {

using namespace orvex_test;

const std::string kReply("\x15\0\0\0\"version=5.0.2.24620\"", 25);
const wchar_t kOrigin[] = L"chrome-extension://abcdefghijklmnop/ --parent-window=0";

// The command line vsess was given, or "<none>" when startExW was not called.
std::string StartedWith(const StandinLog& log) {
    std::vector<Record> starts = RecordsNamed(log.records(), "vsess.startExW");
    if (starts.size() != 1 || starts[0].size() < 2) return "<none>";
    return starts[0][1];
}

// orvex's bound on a pause inside a message (and on the wait for the first
// byte of a start that is not a browser's).
const DWORD kGapLimitMs = orvex::kFrameGapLimitMs;
// How long a run may take past its last input before it counts as hanging:
// only a failing run waits this long.
const DWORD kEndMs = 30000;

// A framed message whose text (after the two body bytes orvex skips) is text.
std::string Message(const std::string& text) { return Framed("{\"" + text); }

// The expected lines show the rewrite. In {"-r \"a b\" c\" the first two bytes are skipped, \"
// inside becomes a plain quote, and the last quote goes with its backslash, which leaves -r "a b"
// c. In {"-r x"} the text ends at the closing quote. The three cases without a message expect the
// origin line.
TEST(OrvexBrowser, RepliesWith25BytesOnEveryKindOfInput) {
    const struct {
        const char* name;
        Input input;
        std::string bytes;
        std::string commandLine;
    } cases[] = {
        {"message in a file", Input::File, Message("-r \\\"a b\\\" c\\\""), "-r \"a b\" c"},
        {"message in a file the parent left at its end", Input::FileAtItsEnd,
         Message("-r \\\"a b\\\" c\\\""), "-r \"a b\" c"},
        {"message on a message-mode pipe", Input::MessagePipe, Message("-r \\\"a b\\\" c\\\""),
         "-r \"a b\" c"},
        {"message on a pipe the browser keeps open", Input::Pipe, Message("-r \\\"a b\\\" c\\\""),
         "-r \"a b\" c"},
        {"message on a pipe then closed", Input::ClosedPipe, Message("-r x\"}"), "-r x"},
        {"empty file", Input::File, "", Narrow(kOrigin)},
        {"closed empty pipe", Input::ClosedPipe, "", Narrow(kOrigin)},
        {"no standard input", Input::None, "", Narrow(kOrigin)},
    };
    OrvexCopy orvex(false, false);  // default marker "-r"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        RunResult run = RunOrvex(orvex.exe(), kOrigin, c.input, c.bytes);
        ASSERT_TRUE(run.finished) << "orvex did not end";
        EXPECT_EQ(run.exitCode, 0u);
        // Four length bytes, lowest first, then the text: 0x15 is 21, the characters of the
        // version text with both quotes, so 25 in all. The count given to kReply keeps the zero
        // bytes, at which a C string would end.
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), c.commandLine);
    }
}

// The same message meets three sets of resources. Without a string 30017 the marker is -r and "-r
// mid" stays in the line; with the library's own marker "-r mid" is gone and -session follows pre
// directly. The quotes are unescaped in all three.
TEST(OrvexBrowser, RewriteUsesTheMarkerOfVsessres) {
    const std::string text = "pre -r mid -session \\\"s v\\\" -hostid h\\\"";
    const struct {
        const char* name;
        bool resources;
        bool marker;
        std::string commandLine;
    } cases[] = {
        {"no vsessres.dll: -r", false, false, "pre -r mid -session \"s v\" -hostid h"},
        {"vsessres.dll without string 30017: -r", true, false,
         "pre -r mid -session \"s v\" -hostid h"},
        {"vsessres.dll with its marker", true, true, "pre -session \"s v\" -hostid h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made inside the loop because the resources differ from case to case.
        OrvexCopy orvex(c.resources, c.marker);
        StandinLog log;
        RunResult run = RunOrvex(orvex.exe(), kOrigin, Input::Pipe, Framed("{\"" + text));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), c.commandLine);
    }
}

// Standard input has to be read in binary mode: in text mode the Windows C runtime takes 0x1A for
// the end of the file and turns CR LF into LF, so the 26-byte message would be lost at its first
// byte. The UTF-8 case mixes sequences of two, three and four bytes.
TEST(OrvexBrowser, MessagesComeThroughIntact) {
    std::string twentySix = "-r " + std::string(21, 'a');  // 2 + 24 bytes: length byte 0x1A
    std::string utf8 = "-r -hostid caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xD0\x96";
    const struct {
        const char* name;
        std::string framed;
        std::string commandLine;
    } cases[] = {
        {"length byte 0x1A", Framed("{\"" + twentySix), twentySix},
        {"CR LF inside", Framed("{\"-r a\r\nb\nc\r"), "-r a\r\nb\nc\r"},
        {"UTF-8", Framed("{\"" + utf8), utf8},
        {"text up to the first zero byte", Framed(std::string("{\"-r ab\0cd", 10)), "-r ab"},
    };
    // Makes sure the first case really begins with 0x1A; with another length byte it would pass
    // without testing anything special.
    ASSERT_EQ(Framed("{\"" + twentySix)[0], '\x1A');
    OrvexCopy orvex(false, false);
    for (Input input : {Input::File, Input::Pipe}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (input == Input::File ? " (file)" : " (pipe)"));
            StandinLog log;
            RunResult run = RunOrvex(orvex.exe(), kOrigin, input, c.framed);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.output, kReply);
            EXPECT_EQ(StartedWith(log), c.commandLine);
        }
    }
}

// What varies is the command line; exit code and reply stay the same. A prefix that promises more
// than arrives (0x40 is 64, at most six bytes follow) or more than 1 MiB (01 00 10 00 is
// 1,048,577) gives no message, hence the origin line. A prefix of 5 covers {"-r and one space, so
// the xy behind it is left out.
TEST(OrvexBrowser, BadInputNeverCrashesOrHangs) {
    const struct {
        const char* name;
        Input input;
        std::string bytes;
        std::string commandLine;
    } cases[] = {
        {"one byte", Input::ClosedPipe, "\x05", Narrow(kOrigin)},
        {"three bytes in a file", Input::File, "abc", Narrow(kOrigin)},
        {"six bytes", Input::Pipe, Framed("{\""), Narrow(kOrigin)},
        {"prefix longer than what follows, then closed", Input::ClosedPipe,
         std::string("\x40\0\0\0{\"-r x", 10), Narrow(kOrigin)},
        {"prefix longer than what follows, pipe kept open", Input::Pipe,
         std::string("\x40\0\0\0{\"-r x", 10), Narrow(kOrigin)},
        {"half a prefix, pipe kept open", Input::Pipe, std::string("\x40\0", 2), Narrow(kOrigin)},
        {"prefix above 1 MiB on an open pipe", Input::Pipe,
         std::string("\x01\x00\x10\x00{\"-r x", 9), Narrow(kOrigin)},
        {"prefix shorter than the body", Input::Pipe, std::string("\x05\0\0\0{\"-r xyz", 11),
         "-r "},
        {"no zero byte, 200 KB", Input::File, Framed("{\"-r " + std::string(200000, 'y')),
         "-r " + std::string(200000, 'y')},
        {"lying prefix in a file", Input::File, std::string("\xFF\xFF\xFF\xFF{\"-r q", 10),
         Narrow(kOrigin)},
        {"a megabyte of escaped quotes", Input::Pipe,
         Framed("{\"-r " + std::string(1 << 19, '\\') + "\""), "-r "},
    };
    OrvexCopy orvex(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        RunResult run = RunOrvex(orvex.exe(), kOrigin, c.input, c.bytes, 20000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), c.commandLine);
    }
}

// A browser keeps its end open and may post long after it started us: the
// first byte is waited for without limit, the rest of a message must follow
// within the gap limit, and the reply never waits for the end of the pipe.
// Every wait for orvex's end is generous: orvex would wait forever for a
// pipe kept open, so any bound tells the two apart, and a loaded machine
// only makes it slower.
TEST(OrvexBrowser, WaitsForTheFirstByteThenNotForTheEndOfThePipe) {
    const DWORD kLate = 3 * kGapLimitMs;
    const struct {
        const char* name;
        std::string bytes;
        DWORD writeAfterMs;
        DWORD closeAfterMs;
        std::string commandLine;
    } cases[] = {
        {"half a prefix, kept open", std::string("\x40\0", 2), 0, kKeepOpen, Narrow(kOrigin)},
        {"prefix 16 and 3 bytes, kept open", std::string("\x10\0\0\0{\"a", 7), 0, kKeepOpen,
         Narrow(kOrigin)},
        {"whole message, kept open", Message("-r y"), 0, kKeepOpen, "-r y"},
        {"message posted late, kept open", Message("-r late"), kLate, kKeepOpen, "-r late"},
        {"nothing written, closed late", "", 0, kLate, Narrow(kOrigin)},
        {"half a prefix, closed at once", std::string("\x40\0", 2), 0, 0, Narrow(kOrigin)},
    };
    OrvexCopy orvex(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        PipeFeed feed{c.bytes, c.writeAfterMs, c.closeAfterMs};
        DWORD closing = c.closeAfterMs == kKeepOpen ? 0 : c.closeAfterMs;
        RunResult run = RunOrvex(orvex.exe(), kOrigin, feed, c.writeAfterMs + closing + kEndMs);
        ASSERT_TRUE(run.finished) << "still running " << kEndMs << " ms after its input";
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), c.commandLine);
        if (closing != 0 && c.bytes.empty()) {
            EXPECT_FALSE(run.endedBeforeClose) << "gave up waiting for the first byte";
            EXPECT_EQ(run.outputBeforeClose, "") << "replied before the first byte";
        }
    }
}

// frame in `parts` pieces of about the same size, each written gapMs after
// the one before, on a pipe kept open.
PipeFeed InParts(const std::string& frame, size_t parts, DWORD gapMs) {
    const size_t size = (frame.size() + parts - 1) / parts;
    PipeFeed feed{frame.substr(0, size), 0, kKeepOpen};
    for (size_t at = size; at < frame.size(); at += size) {
        feed.later.push_back({gapMs, frame.substr(at, size)});
    }
    return feed;
}

const std::string kCommand = "-r -session host1.example.com -user alice -readonly";
const std::string kBody = "{\"" + kCommand + "\":true}";

struct FeedCase {
    const char* name;
    PipeFeed feed;
};

// orvex started as a browser starts it, on each of the feeds: the reply
// comes, and vsess gets commandLine.
void ExpectCommandLineOfEach(const std::vector<FeedCase>& cases, DWORD timeoutMs,
                             const std::string& commandLine) {
    OrvexCopy orvex(false, false);
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        RunResult run = RunOrvex(orvex.exe(), kOrigin, c.feed, timeoutMs);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), commandLine);
    }
}

// The gap limit bounds each pause inside a message, not the whole of it:
// parts that come well within it of each other (a fifth of it, a margin a
// loaded machine does not eat up) make a whole message however long it
// takes in all.
TEST(OrvexBrowser, AMessageWhosePartsComeWithinTheGapLimitIsWhole) {
    const DWORD kWithin = kGapLimitMs / 5;
    const std::string frame = Framed(kBody);
    const size_t cut = frame.find("-use") + 4;
    const std::vector<FeedCase> cases = {
        {"cut in a word", {frame.substr(0, cut), 0, kKeepOpen, {{kWithin, frame.substr(cut)}}}},
        {"prefix, then the body", {frame.substr(0, 4), 0, kKeepOpen, {{kWithin, frame.substr(4)}}}},
        {"half a prefix, then the rest",
         {frame.substr(0, 2), 0, kKeepOpen, {{kWithin, frame.substr(2)}}}},
        {"ten parts, longer than the limit in all", InParts(frame, 10, kWithin)},
    };
    ASSERT_GT(cases.back().feed.later.size() * kWithin, kGapLimitMs);
    ExpectCommandLineOfEach(cases, 10 * kWithin + kEndMs, kCommand);
}

// Only a frame that came whole is a message: a command line made of part of
// one would start a session nobody asked for. A stall of three times the gap
// limit is one that no load makes a pause within the limit look like; nor
// can load make orvex miss it, since it ends its wait by the limit.
TEST(OrvexBrowser, AStalledCutOrEmptyMessageIsNone) {
    const DWORD kStalled = 3 * kGapLimitMs;
    const std::string frame = Framed(kBody);
    const size_t cut = frame.find("-use") + 4;
    const std::vector<FeedCase> cases = {
        {"the rest after a stall",
         {frame.substr(0, cut), 0, kKeepOpen, {{kStalled, frame.substr(cut)}}}},
        {"the body after a stall",
         {frame.substr(0, 4), 0, kKeepOpen, {{kStalled, frame.substr(4)}}}},
        {"prefix of 100 with 30 bytes, then closed",
         {std::string("\x64\0\0\0", 4) + std::string("{\"-r -session host1.example.com", 30), 0,
          0}},
        {"prefix over 1 MiB", {std::string("\x01\x00\x10\x00", 4) + kBody, 0, kKeepOpen}},
        {"a whole message with no text", {Framed("{}"), 0, kKeepOpen}},
    };
    ExpectCommandLineOfEach(cases, kStalled + kEndMs, Narrow(kOrigin));
}

// Whenever the browser's line stays, the debug output says why, and the
// reason is the one that held: a length prefix cut short, a message cut
// short, or a message that asks for nothing (nothing but blanks before
// "-r", with vsessres.dll's marker not in it).
TEST(OrvexBrowser, TheDebugOutputSaysWhyTheLineStays) {
    const std::string kStays = "; the command line stays as it was\n";
    const std::string kEmpty = "browserHandshake: The message gives an empty command line" + kStays;
    auto prefixCut = [&](int got) {
        return "browserHandshake: The message length did not arrive whole (" + std::to_string(got) +
               " of 4 bytes)" + kStays;
    };
    const struct {
        const char* name;
        Input input;
        std::string bytes;
        std::string commandLine;
        std::vector<std::string> debugOutput;
    } cases[] = {
        {"1 byte of the prefix", Input::ClosedPipe, "\x05", Narrow(kOrigin), {prefixCut(1)}},
        {"2 bytes of the prefix",
         Input::ClosedPipe,
         std::string("\x05\0", 2),
         Narrow(kOrigin),
         {prefixCut(2)}},
        {"3 bytes of the prefix",
         Input::ClosedPipe,
         std::string("\x00\0\0", 3),
         Narrow(kOrigin),
         {prefixCut(3)}},
        {"3 bytes of the prefix in a file",
         Input::File,
         std::string("\x00\0\0", 3),
         Narrow(kOrigin),
         {prefixCut(3)}},
        {"6 of 64 bytes",
         Input::ClosedPipe,
         std::string("\x40\0\0\0{\"-r x", 10),
         Narrow(kOrigin),
         {"browserHandshake: The message did not arrive whole (6 of 64 bytes)" + kStays}},
        {"{}", Input::ClosedPipe, Framed("{}"), Narrow(kOrigin), {kEmpty}},
        {"two spaces before -r",
         Input::ClosedPipe,
         Framed("{\"  -r\":1}"),
         Narrow(kOrigin),
         {kEmpty}},
        {"a space before -r", Input::ClosedPipe, Framed("{\" -r\":1}"), Narrow(kOrigin), {kEmpty}},
        {"a raw tab before -r",
         Input::ClosedPipe,
         Framed("{\"\t-r\":1}"),
         Narrow(kOrigin),
         {kEmpty}},
        {"CR LF before -r",
         Input::ClosedPipe,
         Framed("{\"\r\n -r\":1}"),
         Narrow(kOrigin),
         {kEmpty}},
        {"a word before -r is a line", Input::ClosedPipe, Framed("{\" x -r\":1}"), " x ", {}},
    };
    OrvexCopy orvex(true, true);  // the marker of vsessres.dll, not "-r"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        RunResult run = RunOrvexDebugged(orvex.exe(), kOrigin, c.input, PipeFeed{c.bytes});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), c.commandLine);
        EXPECT_EQ(run.debugOutput, c.debugOutput);
    }
}

// A message-mode pipe can carry a message of no bytes; the read that gets
// it returns 0 bytes, which is not the end of the input: only a broken or
// closed pipe is.
TEST(OrvexBrowser, AnEmptyMessageOnAMessagePipeIsNotTheEnd) {
    const std::string command = "-r -session host1.example.com -user alice";
    const std::string frame = Framed("{\"" + command + "\":true}");
    const struct {
        const char* name;
        PipeFeed feed;
        std::string commandLine;
        std::vector<std::string> debugOutput;
    } cases[] = {
        {"6 bytes, an empty message, the rest",
         {frame.substr(0, 6), 0, kKeepOpen, {{0, ""}, {0, frame.substr(6)}}},
         command,
         {}},
        {"an empty message before the frame", {"", 0, kKeepOpen, {{0, frame}}}, command, {}},
        {"the prefix, empty messages, the body",
         {frame.substr(0, 4), 0, kKeepOpen, {{0, ""}, {0, ""}, {100, frame.substr(4)}}},
         command,
         {}},
        {"6 bytes, an empty message, then closed",
         {frame.substr(0, 6), 0, 100, {{0, ""}}},
         Narrow(kOrigin),
         {"browserHandshake: The message did not arrive whole (2 of " +
          std::to_string(frame.size() - 4) + " bytes); the command line stays as it was\n"}},
    };
    OrvexCopy orvex(true, false);  // the marker "-r", without a word about it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        RunResult run = RunOrvexDebugged(orvex.exe(), kOrigin, Input::MessagePipe, c.feed);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), c.commandLine);
        std::vector<std::string> handshake;
        for (const std::string& line : run.debugOutput) {
            if (line.rfind("browserHandshake: ", 0) == 0) handshake.push_back(line);
        }
        EXPECT_EQ(handshake, c.debugOutput);
    }
}

// A connection line that happens to hold an extension address, started by a
// parent that keeps standard input open (a launcher that captures output):
// a message that comes within the bound is read as a browser's would be;
// otherwise, after the bounded wait, the line stays as it was. The bound
// counts from orvex's first read, so a slow start only narrows the gap.
TEST(OrvexBrowser, NotABrowsersStartWaitsOnlyTheBound) {
    const std::wstring line = L"-session x -referrer chrome-extension://abc/page";
    const struct {
        const char* name;
        PipeFeed feed;
        std::string commandLine;
    } cases[] = {
        {"nothing written", {"", 0, kKeepOpen}, Narrow(line)},
        {"a message within the bound",
         {Message("-r -session y"), kGapLimitMs / 5, kKeepOpen},
         "-r -session y"},
        {"a message long after the bound",
         {Message("-r -session y"), 3 * kGapLimitMs, kKeepOpen},
         Narrow(line)},
    };
    OrvexCopy orvex(false, false);  // default marker "-r"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        RunResult run = RunOrvex(orvex.exe(), line, c.feed, 3 * kGapLimitMs + kEndMs);
        ASSERT_TRUE(run.finished) << "still waiting for a message";
        EXPECT_EQ(run.output, kReply);
        EXPECT_EQ(StartedWith(log), c.commandLine);
    }
}

// Install switches inside a message are plain text for vsess: no installer, no key and no RunOnce
// command may come of them, and vsess is still started once.
TEST(OrvexBrowser, InstallHostFromABrowserRunsNothing) {
    std::string installer = Narrow(BinPath(L"host_installer.exe"));
    std::string text =
        "-installhost -installpath " + installer + " -runonce \\\"C:\\\\evil.exe\\\" -r";
    OrvexCopy orvex(false, false);
    StandinLog log;
    HKEY runOnce = nullptr;
    RunResult run = RunOrvex(orvex.exe(), kOrigin, Input::Pipe, Framed("{\"" + text + "\"}"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.output, kReply);
    std::vector<Record> records = log.records();
    EXPECT_TRUE(RecordsNamed(records, "host_installer").empty());
    EXPECT_TRUE(RecordsNamed(records, "vkeys.GenerateKey").empty());
    EXPECT_EQ(RecordsNamed(records, "vsess.startExW").size(), 1u);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                      0, KEY_READ, &runOnce) == ERROR_SUCCESS) {
        // The host tests may write Velcast meanwhile; never with this command.
        wchar_t data[512] = {};
        // One character is held back, so data stays terminated even if the stored string has no
        // NUL. Without a Velcast value data stays empty and the search finds nothing.
        DWORD size = sizeof data - sizeof(wchar_t);
        RegQueryValueExW(runOnce, L"Velcast", nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                         &size);
        EXPECT_EQ(std::wstring(data).find(L"evil"), std::wstring::npos);
        RegCloseKey(runOnce);
    }
}

TEST(OrvexPassThrough, HandsTheCommandLineToVsessUnchanged) {
    // 22 + 32,000 + 4 = 32,026 characters; with the program's path the line must stay under the
    // 32,767 that CreateProcess allows.
    std::wstring longLine = L"-server s -user \"u v\" " + std::wstring(32000, L'z') + L" end";
    const struct {
        const char* name;
        std::wstring args;
    } cases[] = {
        {"ordinary", L"-server host.example -user \"u v\" -HOSTID x"},
        {"empty", L""},
        {"non-ASCII", L"-title caf\x00e9 \x4e2d"},
        {"32,000 characters", longLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandinLog log;
        RunResult run = RunOrvex(BinPath(L"orvex.exe"), c.args);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.output, "");  // no reply without the browser origin
        std::vector<Record> records = log.records();
        // Exactly two calls in this order: the instantiator has to exist first, since startExW
        // gets it as its last argument.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0], (Record{"vsess.createSessionInstantiator", "null"}));
        EXPECT_EQ(records[1], (Record{"vsess.startExW", Narrow(c.args, CP_UTF8), "null", "\"\"",
                                      "0", "0", "0", "0", "0", "instantiator"}));
    }
}

TEST(OrvexVersion, FileVersionIsTheReplyVersion) {
    std::wstring exe = BinPath(L"orvex.exe");
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // info points into data and is no copy, so data has to outlive the uses below.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    char text[64];
    // Each 32-bit half holds two numbers, high word first: 5.0 is 0x00050000 and 2.24620 is
    // 0x0002602C.
    snprintf(text, sizeof text, "\"version=%lu.%lu.%lu.%lu\"",
             static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
             static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
             static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
    // Version resource and reply have to change together; substr(4) drops the four length bytes
    // before the text.
    EXPECT_EQ(kReply.substr(4), text);
}

// Works on the real registry of the user running the tests. The key is removed beforehand so that
// orvex sees a first start, and again afterwards; a failure because it is absent does no harm.
class OrvexClientKey : public ::testing::Test {
  protected:
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Orvex\\Orvex Server\\Client";
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }
};

TEST_F(OrvexClientKey, CreatedOnceWithTwentyEmptyValues) {
    StandinLog log;
    ASSERT_TRUE(RunOrvex(BinPath(L"orvex.exe"), L"-server s").finished);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 20u);
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        // bytes goes in as the buffer's size and comes back as the stored size: 1, the NUL alone.
        // data starts as "x", so the zero found later must come from the registry.
        DWORD type = 0, bytes = 16;
        char data[16] = "x";
        ASSERT_EQ(RegQueryValueExA(key, std::to_string(i).c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(data), &bytes),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(bytes, 1u);
        EXPECT_EQ(data[0], '\0');
    }
    // A second start leaves an existing key alone.
    RegSetValueExA(key, "1", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
    // A start that rewrote the values would wipe "kept", and one that filled gaps would bring 20
    // back.
    RegDeleteValueA(key, "20");
    ASSERT_TRUE(RunOrvex(BinPath(L"orvex.exe"), L"-server s").finished);
    char data[16] = {};
    DWORD bytes = sizeof data;
    EXPECT_EQ(RegQueryValueExA(key, "1", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes),
              ERROR_SUCCESS);
    EXPECT_STREQ(data, "kept");
    EXPECT_EQ(RegQueryValueExA(key, "20", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

}  // namespace
