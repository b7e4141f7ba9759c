/*
 * Checks that DebugOutput sends one line per call, made of the operation, a colon, the formatted
 * text and a line feed.
 */
#include "debug_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_capture.h"

namespace {

// In the cut case "op: " takes 4 characters, the text 1018 and the line feed 1, together 1023.
TEST(DebugOutput, OneLineWithTheOperationAtMost1023Characters) {
    const std::string longPath(2000, 'p');
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"short", "C:\\x", "op: C:\\x\n"},
        {"empty", "", "op: \n"},
        {"cut, still ended by a line feed", longPath, "op: " + longPath.substr(0, 1018) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugCapture debug;
        orvex::DebugOutput("op", "%s", c.text.c_str());
        EXPECT_EQ(debug.messages(), std::vector<std::string>{c.expected});
    }
}

}  // namespace
