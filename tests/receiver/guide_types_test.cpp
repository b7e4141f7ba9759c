// The deployment guide publishes the types that the receiver never opens
// unasked: its list is the program's own, line for line. When the list
// changes, the failure message holds the lines to paste.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "document_flow.h"
#include "test_support.h"

namespace {

const char kListBegin[] = "<!-- receiver-ask-first-types:begin -->";
const char kListEnd[] = "<!-- receiver-ask-first-types:end -->";

// One line for each first letter: "- `.accda`, `.accde`, ...".
std::vector<std::string> ExpectedLines() {
    std::vector<std::string> lines;
    char letter = '\0';
    for (size_t i = 0; i < kDangerousExtensionCount; ++i) {
        const std::string extension = orvex_test::Narrow(kDangerousExtensions[i], CP_UTF8);
        if (extension[0] != letter) {
            letter = extension[0];
            lines.push_back("-");
        } else {
            lines.back() += ",";
        }
        lines.back() += " `." + extension + "`";
    }
    return lines;
}

std::vector<std::string> GuideLines() {
    std::istringstream in(orvex_test::ReadFileBytes(orvex_test::Widen(ORVEX_GUIDE_FILE)));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == kListEnd) return lines;
        if (inside) lines.push_back(line);
        if (line == kListBegin) inside = true;
    }
    ADD_FAILURE() << "no " << kListBegin << " ... " << kListEnd << " block in " << ORVEX_GUIDE_FILE;
    return {};
}

TEST(Guide, PublishesEveryTypeThatAsksFirst) {
    const std::vector<std::string> expected = ExpectedLines();
    std::string paste;
    for (const std::string& line : expected) paste += line + "\n";
    EXPECT_EQ(expected, GuideLines()) << "the guide's list should read:\n" << paste;
}

TEST(Guide, TheTypesAreInLowerCaseAndInOrder) {
    for (size_t i = 0; i < kDangerousExtensionCount; ++i) {
        const std::wstring extension = kDangerousExtensions[i];
        SCOPED_TRACE(orvex_test::Narrow(extension, CP_UTF8));
        EXPECT_EQ(FoldAsciiLower(extension), extension);
        EXPECT_TRUE(IsDangerousExtension(extension));
        if (i > 0) {
            EXPECT_LT(std::wstring(kDangerousExtensions[i - 1]), extension);
        }
    }
}

}  // namespace
