// The deployment guide's table of Webstarter's options is the program's own
// option list: printHelp's output, row for row, with where each option goes.
// When the table changes, the failure message holds the table to paste.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "test_support.h"

namespace {

const char kTableBegin[] = "<!-- webstarter-options:begin -->";
const char kTableEnd[] = "<!-- webstarter-options:end -->";

struct HelpEntry {
    std::string shortName;
    std::string longName;
    bool takesValue = false;
    std::string description;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// What printHelp writes to standard error.
std::string CaptureHelp(Options& options) {
    testing::internal::CaptureStderr();
    options.printHelp();
    return testing::internal::GetCapturedStderr();
}

// "\t-<short>, --<long> " and "<long>" for a value, then "\t\t<description>".
std::vector<HelpEntry> ParseHelp(const std::string& help) {
    std::vector<HelpEntry> entries;
    const std::vector<std::string> lines = Lines(help);
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::string& names = lines[i];
        const std::string& description = lines[i + 1];
        const size_t comma = names.find(", --");
        if (names.compare(0, 2, "\t-") != 0 || comma == std::string::npos ||
            description.compare(0, 2, "\t\t") != 0) {
            ADD_FAILURE() << "unexpected help lines: \"" << names << "\", \"" << description
                          << "\"";
            break;
        }
        HelpEntry entry;
        entry.shortName = names.substr(2, comma - 2);
        const size_t space = names.find(' ', comma + 4);
        entry.longName = names.substr(comma + 4, space - (comma + 4));
        entry.takesValue = space != std::string::npos && space + 1 < names.size();
        entry.description = description.substr(2);
        entries.push_back(entry);
    }
    return entries;
}

const char* TargetName(int32_t mask) {
    switch (mask) {
        case TARGET_LAUNCHER:
            return "Webstarter";
        case TARGET_PORTAL_CLIENT:
            return "Vezuva Riruvu";
        case TARGET_NATIVE_CLIENT:
            return "native client";
    }
    return "?";
}

std::vector<std::string> ExpectedTable(Options& options) {
    const std::vector<HelpEntry> entries = ParseHelp(CaptureHelp(options));
    EXPECT_EQ(entries.size(), options.getCount());
    std::vector<std::string> table = {
        "| Option | Value | Passed to | Description |",
        "|---|---|---|---|",
    };
    for (size_t i = 0; i < entries.size() && i < options.getCount(); ++i) {
        const HelpEntry& e = entries[i];
        std::string names;
        if (!e.shortName.empty()) names = "`-" + e.shortName + "`";
        if (!e.longName.empty()) names += (names.empty() ? "`--" : ", `--") + e.longName + "`";
        std::string description = e.description;
        for (size_t at = description.find('|'); at != std::string::npos;
             at = description.find('|', at + 2)) {
            description.replace(at, 1, "\\|");
        }
        table.push_back("| " + names + " | " + (e.takesValue ? "yes" : "no") + " | " +
                        TargetName(options.record(static_cast<uint32_t>(i)).targetMask) + " | " +
                        description + " |");
    }
    return table;
}

// The lines between the two markers of the guide.
std::vector<std::string> GuideTable() {
    const std::vector<std::string> lines =
        Lines(orvex_test::ReadFileBytes(orvex_test::Widen(ORVEX_GUIDE_FILE)));
    std::vector<std::string> table;
    bool inside = false;
    for (const std::string& line : lines) {
        if (line == kTableEnd) return table;
        if (inside) table.push_back(line);
        if (line == kTableBegin) inside = true;
    }
    ADD_FAILURE() << "no " << kTableBegin << " ... " << kTableEnd << " block in "
                  << ORVEX_GUIDE_FILE;
    return {};
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(DeploymentGuide, OptionTableIsWebstartersOwnHelp) {
    ClientOptions options("");
    const std::vector<std::string> expected = ExpectedTable(options);
    const std::vector<std::string> actual = GuideTable();
    EXPECT_EQ(actual, expected) << "the table for the guide, between its markers:\n"
                                << Joined(expected);
}

}  // namespace
