// The round trip that every rendered option text must survive: the text as
// CreateProcessA hands it on (converted through the ANSI code page) and split
// by the real CommandLineToArgvW gives back each option and its value whole.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "options.h"
#include "test_support.h"

namespace round_trip {

// The arguments CommandLineToArgvW finds in a rendered option text, after
// the program name that it treats by rules of its own.
inline std::vector<std::wstring> Split(const UTL_String& rendered) {
    std::wstring line = L"prog" + orvex_test::Widen(rendered.getNarrow(), CP_ACP);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> out;
    if (argv == nullptr) return out;
    for (int i = 1; i < argc; ++i) out.push_back(argv[i]);
    LocalFree(argv);
    return out;
}

// quoteArgument renders value as expected, and that text comes back from
// CommandLineToArgvW as the one argument value.
inline void ExpectQuoted(const char* value, const char* expected) {
    SCOPED_TRACE(value);
    UTL_String quoted = quoteArgument(UTL_String(value));
    EXPECT_STREQ(expected, quoted.getNarrow());
    std::vector<std::wstring> args = Split(UTL_String(" ") + quoted);
    ASSERT_EQ(1u, args.size());
    EXPECT_EQ(orvex_test::Widen(value, CP_ACP), args[0]);
}

// A value of 1 to 12 pieces drawn from pieces.
inline std::string GenerateValue(std::mt19937& random, const std::vector<std::string>& pieces) {
    std::uniform_int_distribution<int> length(1, 12);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    std::string value;
    for (int n = length(random); n > 0; --n) value += pieces[piece(random)];
    return value;
}

// Sets a random choice of the native-client options to values made of
// pieces, renders them with buildCommandLine and splits the result: every
// option and every value must come back, in table order.
inline void CheckRandomOptionSets(uint32_t seed, const std::vector<std::string>& pieces) {
    std::mt19937 random(seed);
    std::bernoulli_distribution coin(0.5);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ClientOptions options("");
        std::vector<std::wstring> expected;
        for (uint32_t i = 0; i < options.getCount(); ++i) {
            OptionRecord& r = const_cast<OptionRecord&>(options.record(i));
            if ((r.targetMask & TARGET_NATIVE_CLIENT) == 0 || !coin(random)) continue;
            std::string value = r.takesValue ? GenerateValue(random, pieces) : "";
            options.setValue(&r, UTL_String(value.c_str()));
            expected.push_back(L"-" + orvex_test::Widen(*r.shortName ? r.shortName : r.longName));
            if (r.takesValue) expected.push_back(orvex_test::Widen(value, CP_ACP));
        }
        UTL_String rendered = options.buildCommandLine(TARGET_NATIVE_CLIENT, true);
        SCOPED_TRACE(rendered.getNarrow());
        EXPECT_EQ(expected, Split(rendered));
    }
}

}  // namespace round_trip
