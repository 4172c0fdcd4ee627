/*
 * Checks that checkXcodeValidity accepts numbers from 600 through 799 in XCODE_VERSION_ACTUAL and
 * hands back the number it read.
 */
#include "ValidationCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(checkXcodeValidity, testsTheReleaseAgainstTheTestedRange) {
    // The leading number counts, in decimal despite a leading zero: 7.3 gives 7, +0700x after
    // spaces gives 700, text gives 0, and a value too large ends at INT32_MAX.
    struct {
        const char* value;
        bool valid;
        int32_t number;
    } cases[] = {
        {"0600", true, 600},     {"0799", true, 799},   {"0730", true, 730},
        {"0599", false, 599},    {"0800", false, 800},  {"7.3", false, 7},
        {"1000", false, 1000},   {"abc", false, 0},     {"", false, 0},
        {"  +0700x", true, 700}, {"-700", false, -700}, {"99999999999", false, INT32_MAX},
    };
    for (const auto& c : cases) {
        setenv("XCODE_VERSION_ACTUAL", c.value, 1);
        int32_t number = 12345;
        EXPECT_EQ(checkXcodeValidity(number), c.valid) << "value: " << c.value;
        EXPECT_EQ(number, c.number) << "value: " << c.value;
    }
}

TEST(checkXcodeValidity, withoutTheVariableItPassesAndLeavesTheNumber) {
    unsetenv("XCODE_VERSION_ACTUAL");
    int32_t number = 12345;
    EXPECT_TRUE(checkXcodeValidity(number));
    EXPECT_EQ(number, 12345);
}
