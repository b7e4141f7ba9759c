#include "debug_log.h"

#include "debug_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Format(const char* format, ...) {
    char buffer[kDebugLogBufferSize];
    std::memset(buffer, 'Z', sizeof buffer);
    va_list args;
    va_start(args, format);
    formatDebugMessage(buffer, format, args);
    va_end(args);
    EXPECT_EQ('\0', buffer[kDebugLogBufferSize - 1]);
    return std::string(buffer);
}

TEST(DebugLog, FormatsWithPrintfRules) {
    EXPECT_EQ("createConnection: bind failed on port 28001: 10048\n",
              Format("createConnection: bind failed on port %s: %d\n", "28001", 10048));
    EXPECT_EQ("createConnection: socket failed: -1\n",
              Format("createConnection: socket failed: %ld\n", -1L));
}

TEST(DebugLog, NullFormatGivesNothing) { EXPECT_EQ("", Format(nullptr)); }

TEST(DebugLog, LongMessageIsCutAt1023Characters) {
    struct Case {
        size_t length;
        size_t expected;
    } cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {40000, 1023}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string data(c.length, 'd');
        std::string message = Format("%s", data.c_str());
        EXPECT_EQ(std::string(c.expected, 'd'), message);
    }
}

TEST(DebugLog, WritesTheCutMessageAndNothingForNull) {
    DebugCapture capture;
    std::string data(70000, 'q');
    debugLog("launchNativeClient: Failed to create the process: GLE=%d - %s\n", 206, data.c_str());
    debugLog(nullptr);
    debugLog("WinMain: Generic Exception\n");
    std::string head = "launchNativeClient: Failed to create the process: GLE=206 - ";
    EXPECT_EQ((std::vector<std::string>{head + std::string(1023 - head.size(), 'q'),
                                        "WinMain: Generic Exception\n"}),
              capture.messages());
}

}  // namespace
