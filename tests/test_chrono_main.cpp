/*
 * Checks that classifyArgument compares whole words and their case: null is a start, -s and -ms
 * are readouts, and the near misses listed, the empty string included, are unknown.
 */
#include "main.h"

#include <gtest/gtest.h>

TEST(classifyArgument, onlyExactWordsAreReadouts) {
    struct {
        const char* argument;
        chronoState_e expected;
    } cases[] = {
        {nullptr, isStart},          {"-s", isSeconds},           {"-ms", isMilliseconds},
        {"", isUnknownParameter},    {"-s ", isUnknownParameter}, {"-S", isUnknownParameter},
        {"-sx", isUnknownParameter}, {"s", isUnknownParameter},   {"-m", isUnknownParameter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyArgument(c.argument), c.expected) << (c.argument ? c.argument : "none");
}
