#include "UTL_String.h"

#include <gtest/gtest.h>

TEST(UTL_String, NumberConstructorGivesNarrowDecimalText) {
    UTL_String s(-42);
    EXPECT_EQ(UTL_String::NARROW, s.getKind());
    EXPECT_EQ(3u, s.getLength());
    EXPECT_STREQ("-42", s.getNarrow());
}
