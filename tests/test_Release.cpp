/*
 * Checks how release names are written and ordered. formatRelease rewrites a name of exactly three
 * digits in place with dots between them, and releaseSortsBefore compares two names as versions.
 */
#include "Release.h"

#include <gtest/gtest.h>

// Length and content both count: the colon and the slash are the ASCII neighbours of 9 and 0, and
// the last row is three bytes but no digits. A second call changes nothing, since 4.3.7 has five
// characters.
TEST(formatRelease, dotsOnlyNamesOfThreeDigits) {
    struct {
        std::string name, expected;
    } cases[] = {
        {"437", "4.3.7"},
        {"000", "0.0.0"},
        {"999", "9.9.9"},
        {"4.3.7", "4.3.7"},
        {"1000", "1000"},
        {"99", "99"},
        {"", ""},
        {"4.1", "4.1"},
        {"1.x", "1.x"},
        {"A10", "A10"},
        {"abc", "abc"},
        {"1a2", "1a2"},
        {"9:0", "9:0"},
        {"0/9", "0/9"},
        {" 12", " 12"},
        {"12 ", "12 "},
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
    release_t release{"437", "ref",    "Jan 01, 2016", "message", "Project uses release 437",
                      false, isProject};
    formatRelease(release);
    EXPECT_EQ(release.name, "4.3.7");
    EXPECT_EQ(release.text, "Project uses release 437");
    EXPECT_EQ(release.reference + release.date + release.message, "refJan 01, 2016message");
    EXPECT_FALSE(release.flag);
    EXPECT_EQ(release.kind, isProject);
}

TEST(releaseSortsBefore, ordersNamesAsVersions) {
    struct {
        std::string a, b;
        bool before, after; // a sorts before b, b sorts before a
    } cases[] = {
        {"4.9.0", "4.10.0", true, false},
        {"9.9.9", "10.4.5", true, false},
        {"4.1", "4.1.0", true, false},
        {"4.1.0", "4.1.0", false, false},
        {"4.01.0", "4.1.0", false, false},
        {"4.0.9", "4.1.0", true, false},
        {"", "4.1.0", true, false},
        {"", "", false, false},
        {"4.1.0", "4.1.0b", true, false},
        {"4.1.0a", "4.1.0b", true, false},
        {"4.1.0-beta", "4.1.0.1", true, false},
        {"4.2.0", "4.10.0", true, false},
        {"99999999999999999999999", "100000000000000000000000", true, false},
        {"0099", "100", true, false},
        {"a", "1", false, true},
        {"A10", "A9", false, true},
        {"\xC3\xA2", "z", false, true},
        {"4.1.0 ", "4.1.0", false, true},
    };
    // Both directions are asked, because two false answers mean equal names, as a sort needs.
    for (const auto& c : cases) {
        EXPECT_EQ(releaseSortsBefore(c.a, c.b), c.before) << c.a << " < " << c.b;
        EXPECT_EQ(releaseSortsBefore(c.b, c.a), c.after) << c.b << " < " << c.a;
    }
}
