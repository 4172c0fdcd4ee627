#include "Release.h"

#include <gtest/gtest.h>

TEST(release_t, aFreshRecordIsEmptyFoundAndOfNoKind) {
    release_t release;
    EXPECT_EQ(release.name + release.reference + release.date + release.message + release.text, "");
    EXPECT_TRUE(release.flag);
    EXPECT_EQ(release.kind, isNone);
}

TEST(formatRelease, dotsThreeByteNamesThatDoNotSortAfter999) {
    struct {
        std::string name, expected;
    } cases[] = {
        {"437", "4.3.7"}, {"000", "0.0.0"}, {"999", "9.9.9"}, {"4.3.7", "4.3.7"},
        {"1000", "1000"}, {"99", "99"},     {"", ""},         {"A10", "A10"},
        {"abc", "abc"},   {"1a2", "1.a.2"}, {"9:0", "9:0"},   {" 12", " .1.2"},
        {"\xC3\xA2x", "\xC3\xA2x"},
    };
    for (const auto& c : cases) {
        release_t release;
        release.name = c.name;
        formatRelease(release);
        EXPECT_EQ(release.name, c.expected) << c.name;
        formatRelease(release);
        EXPECT_EQ(release.name, c.expected) << "twice: " << c.name;
    }
}

TEST(formatRelease, touchesOnlyTheName) {
    release_t release{"437", "ref", "Jan 01, 2016", "message", "Project uses release 437", false,
                      isProject};
    formatRelease(release);
    EXPECT_EQ(release.name, "4.3.7");
    EXPECT_EQ(release.text, "Project uses release 437");
    EXPECT_EQ(release.reference + release.date + release.message, "refJan 01, 2016message");
    EXPECT_FALSE(release.flag);
    EXPECT_EQ(release.kind, isProject);
}
