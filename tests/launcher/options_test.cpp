#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The set options as "name=value", in table order; the name is the long name
// or, when there is none, the short name.
std::vector<std::string> SetOptions(const Options& options) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < options.getCount(); ++i) {
        const OptionRecord& r = options.record(i);
        if (!r.isSet) continue;
        std::string name = *r.longName != 0 ? r.longName : r.shortName;
        out.push_back(name + "=" + (r.value != nullptr ? r.value : "(none)"));
    }
    return out;
}

using Expected = std::vector<std::string>;

struct CommandLineCase {
    const char* name;
    const char* commandLine;
    Expected expected;
};

const CommandLineCase kCommandLineCases[] = {
    {"flag and value", "-dc -socketport 28000", {"dc=true", "socketport=28000"}},
    {"two dashes", "--socketport 28000", {"socketport=28000"}},
    {"dash and any character", "-xsocketport 28000", {"socketport=28000"}},
    {"names ignore case", "-SOCKETPORT 28000 -Dc", {"dc=true", "socketport=28000"}},
    {"long name after one dash", "-host h1 -HostPort 9", {"host=h1", "HostPort=9"}},
    {"short name after two dashes", "--u bob", {"user=bob"}},
    {"whole name before dropping a second character", "-pec x -pp y", {"password=y", "pec=x"}},
    {"first match in table order", "-a x", {"app=x"}},
    {"second record through its long name", "--application x", {"application=x"}},
    {"lone dash reaches the empty long name of dc", "-", {"dc=true"}},
    {"value option as the last token stays unset", "-dc -config", {"dc=true"}},
    {"value that starts with a dash", "-u -p", {"user=-p"}},
    {"the value is consumed, the next name is read",
     "-u -p -p secret",
     {"user=-p", "password=secret"}},
    {"quoted value", "-portal \"p 1\" -dc", {"dc=true", "portal=p 1"}},
    {"quoted section inside a token", "-r a\"b c\"d", {"args=a\"b c\"d"}},
    {"empty quoted value leaves the option unset", "-portal \"\" -dc", {"dc=true"}},
    // A quote the tokenizer cannot pair: the value runs on to the next quote
    // and the token after it is dropped.
    {"unpaired quote", "-portal \"a\"b c\" -dc", {"dc=true", "portal=a\"b  c"}},
    {"stray words and unknown names are skipped", "word -nosuch --- -dc x", {"dc=true"}},
    {"every whitespace separates",
     "\t-dc\r\n-nostart\n-portal\tp1",
     {"dc=true", "nostart=true", "portal=p1"}},
    {"last value wins", "-portal p1 -portal p2", {"portal=p2"}},
    {"a value equal ignoring case keeps the first", "-portal P1 -portal p1", {"portal=P1"}},
    {"flag given twice", "-c -compression", {"compression=true"}},
    // A pair of quotes standing alone is a stray word, not the end.
    {"empty quoted word does not end the line",
     "\"\" -dc -config \"\" -nostart",
     {"dc=true", "nostart=true"}},
    {"empty line", "", {}},
    {"only whitespace", " \t\r\n ", {}},
};

TEST(OptionsParseCommandLine, NarrowAndWideGiveTheSameOptions) {
    for (const CommandLineCase& c : kCommandLineCases) {
        SCOPED_TRACE(c.name);
        ClientOptions narrow(c.commandLine);
        EXPECT_EQ(c.expected, SetOptions(narrow));

        Options wide(kClientOptionTable, kClientOptionCount);
        UTL_String text(c.commandLine);
        wide.parseCommandLine(text.getWide());
        EXPECT_EQ(c.expected, SetOptions(wide));
    }
}

TEST(OptionsParseCommandLine, WideTextIsStoredInTheAnsiCodePage) {
    Options options(kClientOptionTable, kClientOptionCount);
    options.parseCommandLine(L"-portal caf\u00e9 -u \"\u20ac \u00fc\"");
    EXPECT_EQ((Expected{"portal=caf\xe9", "user=\x80 \xfc"}), SetOptions(options));
}

TEST(OptionsParseCommandLine, NullTextSetsNothing) {
    Options options(kClientOptionTable, kClientOptionCount);
    options.parseCommandLine(static_cast<const wchar_t*>(nullptr));
    options.parseCommandLine(static_cast<const char*>(nullptr));
    EXPECT_TRUE(SetOptions(options).empty());
}

struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    Expected expected;
};

const ArgumentsCase kArgumentsCases[] = {
    {"program name is skipped",
     {"C:\\x\\Webstarter.exe", "-dc", "-socketport", "28000"},
     {"dc=true", "socketport=28000"}},
    {"two dashes and case", {"--PORTAL", "p1", "-xnostart"}, {"nostart=true", "portal=p1"}},
    {"value option in the last position stays unset", {"-dc", "-config"}, {"dc=true"}},
    {"value that starts with a dash", {"-u", "-p"}, {"user=-p"}},
    {"value with a space is one argument", {"-portal", "p 1"}, {"portal=p 1"}},
    {"quotes in an argument are kept", {"-portal", "\"p1\""}, {"portal=\"p1\""}},
    {"lone dash", {"-"}, {"dc=true"}},
    {"stray arguments", {"x", "-nosuch", "y", "-a", "app1"}, {"app=app1"}},
    {"empty value", {"-portal", "", "-dc"}, {"dc=true"}},
    {"none", {}, {}},
};

TEST(OptionsParseArguments, NarrowAndWideVectors) {
    for (const ArgumentsCase& c : kArgumentsCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> narrowCopies = c.arguments;
        std::vector<char*> narrow;
        for (std::string& a : narrowCopies) narrow.push_back(&a[0]);
        narrow.push_back(nullptr);
        int argc = static_cast<int>(c.arguments.size());
        char** argv = narrow.data();
        Options fromNarrow(kClientOptionTable, kClientOptionCount);
        fromNarrow.parseArguments(argc, argv);
        EXPECT_EQ(c.expected, SetOptions(fromNarrow));
        EXPECT_EQ(static_cast<int>(c.arguments.size()), argc);

        std::vector<std::wstring> wideCopies;
        for (const std::string& a : c.arguments)
            wideCopies.emplace_back(UTL_String(a.c_str()).getWide());
        std::vector<wchar_t*> wide;
        for (std::wstring& a : wideCopies) wide.push_back(&a[0]);
        wide.push_back(nullptr);
        int wargc = static_cast<int>(c.arguments.size());
        wchar_t** wargv = wide.data();
        Options fromWide(kClientOptionTable, kClientOptionCount);
        fromWide.parseArguments(wargc, wargv);
        EXPECT_EQ(c.expected, SetOptions(fromWide));
    }
}

struct RequestCase {
    const char* name;
    const char* request;
    Expected expected;
};

const RequestCase kRequestCases[] = {
    {"pairs", "portal=p1&portalport=443", {"portal=p1", "portalport=443"}},
    {"quoted value", "app=\"a b\"&user=x", {"user=x", "app=a b"}},
    {"quoted value without a space", "user=\"x\"", {"user=x"}},
    {"two separators count as one", "portal=p1&&user=x&", {"portal=p1", "user=x"}},
    {"empty name reaches dc", "=1", {"dc=true"}},
    {"pair without equals is skipped", "nodelimiter&user=x", {"user=x"}},
    {"empty value sets nothing", "user=&host=", {}},
    {"empty quoted value sets nothing", "user=\"\"", {}},
    {"names ignore case", "USER=X&HostPort=9", {"user=X", "HostPort=9"}},
    {"no dashes are stripped", "-user=x&--host=h", {}},
    {"value runs to the end after the first equals", "args=a=b", {"args=a=b"}},
    {"names and values are literal", "portal=a%20b+c", {"portal=a%20b+c"}},
    {"flag in a request", "register=1&setup=0", {"register=true", "setup=true"}},
    // An "&" inside quotes keeps the pair in one token, but the value still
    // ends at it.
    {"ampersand inside quotes", "portal=\"a&b\"&user=x", {"portal=\"a", "user=x"}},
    {"empty quoted pair does not end the request", "user=x&\"\"&host=h", {"host=h", "user=x"}},
    {"empty request", "", {}},
};

TEST(OptionsParseRequest, PairsSetOptions) {
    for (const RequestCase& c : kRequestCases) {
        SCOPED_TRACE(c.name);
        ClientOptions narrow{UTL_String(c.request)};
        EXPECT_EQ(c.expected, SetOptions(narrow));

        UTL_String wideRequest(UTL_String(c.request).getWide());
        ClientOptions wide(wideRequest);
        EXPECT_EQ(c.expected, SetOptions(wide));
    }
}

struct FindCase {
    const char* name;
    int expectedRow;  // 1-based, 0 for none
};

const FindCase kFindCases[] = {
    {"dc", 1},    {"DC", 1},   {"", 1},           {"nostart", 2},      {"h", 9},
    {"HOST", 9},  {"pec", 12}, {"sessionid", 13}, {"hp", 17},          {"hostport", 17},
    {"i", 22},    {"a", 39},   {"app", 39},       {"Application", 40}, {"r", 41},
    {"args", 41}, {"x", 0},    {" dc", 0},        {"dc ", 0},          {"-dc", 0},
};

TEST(OptionsFindOption, FirstRecordWhoseNameMatchesIgnoringCase) {
    ClientOptions options("");
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE(c.name);
        const OptionRecord* expected =
            c.expectedRow == 0 ? nullptr : &options.record(c.expectedRow - 1);
        EXPECT_EQ(expected, options.findOption(UTL_String(c.name)));
        UTL_String wideName(UTL_String(c.name).getWide());
        EXPECT_EQ(expected, options.findOption(wideName));
    }
}

TEST(OptionsFindOption, OnlyAsciiLettersFoldCase) {
    const OptionRecord table[] = {
        {"\xe9", "", false, nullptr, false, nullptr, false, {}, 0, 1, ""},
    };
    Options options(table, 1);
    EXPECT_EQ(&options.record(0), options.findOption(UTL_String("\xe9")));
    EXPECT_EQ(nullptr, options.findOption(UTL_String("\xc9")));
}

struct RenderCase {
    const char* name;
    const char* commandLine;
    int32_t mask;
    bool preferShortNames;
    const char* expected;
};

const RenderCase kRenderCases[] = {
    {"portal client options in table order", "-dc -socketport 28000 -portal p1", 8, true,
     " -portal p1 -socketport 28000"},
    {"portal client flags", "-setup -register -dc -nostart", 8, true, " -register -setup"},
    {"nothing for the native client", "-dc -socketport 28000 -portal p1", 1, true, ""},
    {"launcher options are never passed on", "-dc -nostart", 9, true, ""},
    {"short names preferred", "-host h1 -user bob -compression -application x -args \"1 2\"", 1,
     true, " -h h1 -u bob -c -a x -r \"1 2\""},
    {"long names", "-h h1 -u bob -c -a x -r \"1 2\"", 1, false,
     " -host h1 -user bob -compression -app x -args \"1 2\""},
    {"long name when there is no short name", "-sessionID s1 -credentials c", 1, true,
     " -sessionID s1 -credentials c"},
    {"both targets", "-portal p1 -h h1", 9, true, " -portal p1 -h h1"},
    {"quoted value from a request-like text", "-p \"pass word\"", 1, true, " -p \"pass word\""},
    {"nothing set", "", 9, true, ""},
};

TEST(OptionsBuildCommandLine, SetOptionsOfTheMaskInTableOrder) {
    for (const RenderCase& c : kRenderCases) {
        SCOPED_TRACE(c.name);
        ClientOptions options(c.commandLine);
        UTL_String rendered = options.buildCommandLine(c.mask, c.preferShortNames);
        EXPECT_EQ(UTL_String::NARROW, rendered.getKind());
        EXPECT_STREQ(c.expected, rendered.getNarrow());
    }
}

TEST(OptionsBuildCommandLine, RequestValuesAreQuotedAgain) {
    ClientOptions options(UTL_String("app=\"a b\"&user=\"\\\"x\"&host=h1"));
    EXPECT_STREQ(" -h h1 -u \"\\\\\\\"x\" -a \"a b\"",
                 options.buildCommandLine(1, true).getNarrow());
}

// A small table whose records come preset, as a table may give them.
const char* const kPresetList[2] = {"one", "two"};

std::vector<OptionRecord> PresetTable() {
    std::vector<OptionRecord> table(3);
    table[0] = {"e", "empty", true, "extra", true, "", false, {}, 0, 1, "Preset empty value."};
    table[1] = {"l", "list", true, nullptr, false, "first", true, {}, 2, 1, "A list."};
    table[1].valueList[0] = kPresetList[0];
    table[1].valueList[1] = kPresetList[1];
    table[2] = {"", "help", false, nullptr, false, nullptr, false, {}, 0, 16, "Prints this list."};
    return table;
}

TEST(OptionsSetTable, CopiesEveryText) {
    std::vector<OptionRecord> table = PresetTable();
    Options options(table.data(), static_cast<uint32_t>(table.size()));
    ASSERT_EQ(3u, options.getCount());
    const OptionRecord& e = options.record(0);
    EXPECT_NE(table[0].shortName, e.shortName);
    EXPECT_STREQ("e", e.shortName);
    EXPECT_STREQ("empty", e.longName);
    EXPECT_NE(table[0].extraText, e.extraText);
    EXPECT_STREQ("extra", e.extraText);
    EXPECT_NE(table[0].value, e.value);
    EXPECT_STREQ("", e.value);
    EXPECT_TRUE(e.isSet);
    EXPECT_STREQ("Preset empty value.", e.description);
    const OptionRecord& l = options.record(1);
    EXPECT_TRUE(l.acceptsList);
    ASSERT_EQ(2, l.listCount);
    EXPECT_NE(kPresetList[0], l.valueList[0]);
    EXPECT_STREQ("one", l.valueList[0]);
    EXPECT_STREQ("two", l.valueList[1]);
    EXPECT_EQ(nullptr, l.valueList[2]);
    EXPECT_EQ(nullptr, options.record(2).value);
    EXPECT_EQ(nullptr, options.record(2).extraText);
    EXPECT_EQ(16, options.record(2).targetMask);
}

TEST(OptionsBuildCommandLine, EmptyValueRendersAsTwoQuotes) {
    std::vector<OptionRecord> table = PresetTable();
    Options options(table.data(), static_cast<uint32_t>(table.size()));
    // "list" has a value but is not set.
    EXPECT_STREQ(" -e \"\"", options.buildCommandLine(1, true).getNarrow());
    EXPECT_STREQ(" -empty \"\"", options.buildCommandLine(1, false).getNarrow());
}

TEST(OptionsSetValue, ListRecordsAppendUntilTheListIsFull) {
    std::vector<OptionRecord> table = PresetTable();
    Options options(table.data(), static_cast<uint32_t>(table.size()));
    OptionRecord* list = options.findOption(UTL_String("list"));
    ASSERT_NE(nullptr, list);
    options.setValue(list, UTL_String("three"));
    EXPECT_EQ(3, list->listCount);
    EXPECT_STREQ("three", list->valueList[2]);
    EXPECT_STREQ("first", list->value);
    EXPECT_TRUE(list->isSet);
    for (int i = 3; i < kOptionListCapacity; ++i) options.setValue(list, UTL_String(i));
    EXPECT_EQ(kOptionListCapacity, list->listCount);
    EXPECT_STREQ("255", list->valueList[kOptionListCapacity - 1]);
    // A full list: the value itself takes the next one.
    options.setValue(list, UTL_String("overflow"));
    EXPECT_EQ(kOptionListCapacity, list->listCount);
    EXPECT_STREQ("overflow", list->value);
}

TEST(OptionsSetValue, FlagsAndValues) {
    ClientOptions options("");
    OptionRecord* dc = options.findOption(UTL_String("dc"));
    OptionRecord* portal = options.findOption(UTL_String("portal"));
    ASSERT_NE(nullptr, dc);
    ASSERT_NE(nullptr, portal);

    options.setValue(dc, UTL_String("ignored"));
    EXPECT_TRUE(dc->isSet);
    EXPECT_STREQ("true", dc->value);

    options.setValue(portal, UTL_String());
    EXPECT_FALSE(portal->isSet);
    EXPECT_EQ(nullptr, portal->value);

    options.setValue(portal, UTL_String(L"Gate\u00e9"));
    EXPECT_TRUE(portal->isSet);
    EXPECT_STREQ("Gate\xe9", portal->value);
    const char* kept = portal->value;
    options.setValue(portal, UTL_String("gATE\xe9"));
    EXPECT_EQ(kept, portal->value) << "equal ignoring case keeps the stored text";
    // Only ASCII letters fold: \xc9 is not \xe9.
    options.setValue(portal, UTL_String("GATE\xc9"));
    EXPECT_STREQ("GATE\xc9", portal->value);
    options.setValue(portal, UTL_String(""));
    EXPECT_STREQ("GATE\xc9", portal->value) << "an empty value changes nothing";
}

const char kPresetHelp[] =
    "\t-e, --empty <empty>\n"
    "\t\tPreset empty value.\n"
    "\t\tdefault: \n"
    "\t-l, --list <list>\n"
    "\t\tA list.\n"
    "\t\tdefault: first\n"
    "\t-, --help \n"
    "\t\tPrints this list.\n";

TEST(OptionsPrintHelp, ListsEveryRecordWithItsDefault) {
    std::vector<OptionRecord> table = PresetTable();
    Options options(table.data(), static_cast<uint32_t>(table.size()));
    // Defaults are the values at construction, not the current ones.
    options.setValue(options.findOption(UTL_String("l")), UTL_String("later"));
    options.setValue(options.findOption(UTL_String("e")), UTL_String("later"));
    testing::internal::CaptureStderr();
    options.printHelp();
    EXPECT_EQ(kPresetHelp, testing::internal::GetCapturedStderr());
}

TEST(OptionsPrintHelp, ClientTableHasNoDefaults) {
    ClientOptions options("-dc -portal p1");
    testing::internal::CaptureStderr();
    options.printHelp();
    std::string help = testing::internal::GetCapturedStderr();
    const char begin[] =
        "\t-dc, -- \n\t\tLaunch the Vezuva Riruvu.\n"
        "\t-, --nostart \n\t\tDo not launch the Vezuva Riruvu. (debug)\n"
        "\t-, --config <config>\n"
        "\t\tSpecifies the configuration file that the Vezuva Riruvu should use.\n";
    EXPECT_EQ(begin, help.substr(0, sizeof begin - 1));
    const char end[] = "\t-i, -- \n\t\t\n";
    EXPECT_NE(std::string::npos, help.find(end));
    EXPECT_EQ(std::string::npos, help.find("default:"));
    size_t lines = 0;
    for (char c : help) lines += c == '\n';
    EXPECT_EQ(2u * kClientOptionCount, lines);
}

TEST(OptionsSetValueDeathTest, HelpFlagPrintsTheListAndEndsWithZero) {
    std::vector<OptionRecord> table = PresetTable();
    EXPECT_EXIT(
        {
            Options options(table.data(), static_cast<uint32_t>(table.size()));
            options.parseCommandLine("-e x --HELP -l y");
        },
        testing::ExitedWithCode(0), "Prints this list");
}

// The longest command line Windows passes (32,767 characters) and a request
// of the same size, in shapes that stress the tokenizer.
const uint32_t kLongest = 32767;

std::string Repeat(const std::string& unit, uint32_t size) {
    std::string out;
    while (out.size() + unit.size() <= size) out += unit;
    out.append(size - out.size(), ' ');
    return out;
}

TEST(OptionsLongInput, LongestCommandLinesParse) {
    struct Case {
        const char* name;
        std::string text;
        Expected expected;
    };
    const std::string longValue(kLongest - 8, 'v');
    const Case cases[] = {
        {"many options", Repeat("-h x ", kLongest), {"host=x"}},
        {"many flags", Repeat("-dc -c ", kLongest), {"dc=true", "compression=true"}},
        {"one long value", "-portal " + longValue, {"portal=" + longValue}},
        // Each quote pair spans the space between two units, so every other
        // token is -dc.
        {"many quotes", Repeat("\" \"-dc", kLongest), {"dc=true"}},
        {"many quoted values", Repeat("-u \"a b\" ", kLongest), {"user=a b"}},
        {"unpaired quotes", "-u " + Repeat("\"x ", kLongest - 3), {"user=x \"x  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(kLongest, c.text.size());
        ClientOptions narrow(c.text.c_str());
        Options wide(kClientOptionTable, kClientOptionCount);
        UTL_String text(c.text.c_str());
        wide.parseCommandLine(text.getWide());
        EXPECT_EQ(c.expected, SetOptions(narrow));
        EXPECT_EQ(c.expected, SetOptions(wide));
    }
}

TEST(OptionsLongInput, LongestRequestsParse) {
    const std::string pairs = Repeat("user=x&", kLongest);
    ClientOptions narrow{UTL_String(pairs.c_str())};
    EXPECT_EQ(Expected{"user=x"}, SetOptions(narrow));
    ClientOptions wide{UTL_String(UTL_String(pairs.c_str()).getWide())};
    EXPECT_EQ(Expected{"user=x"}, SetOptions(wide));

    const std::string separators = "user=y" + std::string(kLongest - 6, '&');
    ClientOptions onlySeparators{UTL_String(separators.c_str())};
    EXPECT_EQ(Expected{"user=y"}, SetOptions(onlySeparators));

    const std::string longValue = "args=\"" + std::string(kLongest - 7, 'a') + "\"";
    ClientOptions quoted{UTL_String(longValue.c_str())};
    EXPECT_EQ(Expected{"args=" + std::string(kLongest - 7, 'a')}, SetOptions(quoted));
}

}  // namespace
