#include "TestSupport.h"
#include "main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const int64_t someMark = 1797906883182;

std::string testProgramFolder() {
    char path[4096] = {};
    readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program = path;
    return program.substr(0, program.rfind('/') + 1);
}

} // namespace

TEST(getAnswer, printsTheElapsedTimeAsPrintfRoundsIt) {
    struct {
        chronoState_e state;
        int64_t elapsed;
        std::string expected;
    } cases[] = {
        {isSeconds, 1250, "1.2 s\n"},
        {isSeconds, 1251, "1.3 s\n"},
        {isSeconds, 49, "0.0 s\n"},
        {isSeconds, -1500, "-1.5 s\n"},
        {isSeconds, 0, "0.0 s\n"},
        {isSeconds, 3600000, "3600.0 s\n"},
        {isMilliseconds, 1250, "1250 ms\n"},
        {isMilliseconds, 1251, "1251 ms\n"},
        {isMilliseconds, 49, "49 ms\n"},
        {isMilliseconds, -1500, "-1500 ms\n"},
        {isStart, 1250, ""},
        {isUnknownParameter, 1250, "!ERROR\t Unknown parameter\n"},
        {isNotStarted, 1250, "!ERROR\t chrono not started\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getAnswer(c.state, someMark + c.elapsed, someMark), c.expected) << c.elapsed;
}

TEST(getAnswer, aDifferenceBeyondSixtyFourBitsIsNoMark) {
    EXPECT_EQ(getAnswer(isMilliseconds, someMark, INT64_MIN), "!ERROR\t chrono not started\n");
    EXPECT_EQ(getAnswer(isSeconds, -someMark, INT64_MAX), "!ERROR\t chrono not started\n");
}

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

TEST(readMark, takesOnlyTheNumberThatAStartWrites) {
    struct {
        std::string line;
        bool valid;
        int64_t mark;
    } cases[] = {
        {"1797906883182", true, 1797906883182},
        {"0", true, 0},
        {"-1500", true, -1500},
        {"9223372036854775807", true, INT64_MAX},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"+12", false, 0},
        {"12\r", false, 0},
        {"--1", false, 0},
        {"garbage", false, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", true, INT64_MIN},
        {"0000000000000000001", true, 1},
        {"-0000000000000000001", true, -1},
        {"00000000000000000001", false, 0},
        {std::string(64, '0'), false, 0},
        {std::string(99, '0') + "1", false, 0},
        {std::string("1\0"
                     "2",
                     3),
         false, 0},
    };
    for (const auto& c : cases) {
        int64_t mark = 0;
        EXPECT_EQ(readMark(c.line, mark), c.valid) << c.line;
        if (c.valid) {
            EXPECT_EQ(mark, c.mark) << c.line;
        }
    }
}

TEST(toMilliseconds, truncatesTheMicrosecondsAndNeverOverflows) {
    const int64_t lastSecond = INT64_MAX / 1000; // 9223372036854775 s, 807 ms left over
    struct {
        int64_t seconds, microseconds;
        bool held;
        int64_t milliseconds;
    } cases[] = {
        {0, 0, true, 0},
        {1797906883, 182999, true, 1797906883182},
        {-1, 500000, true, -500},
        {lastSecond, 807999, true, INT64_MAX},
        {lastSecond, 808000, false, 0},
        {lastSecond + 1, 0, false, 0},
        {INT64_MAX, 999999, false, 0},
        {-lastSecond - 1, 0, false, 0},
        {INT64_MIN, 0, false, 0},
    };
    for (const auto& c : cases) {
        int64_t milliseconds = 0;
        EXPECT_EQ(toMilliseconds(c.seconds, c.microseconds, milliseconds), c.held)
            << c.seconds << " s " << c.microseconds << " us";
        if (c.held) {
            EXPECT_EQ(milliseconds, c.milliseconds)
                << c.seconds << " s " << c.microseconds << " us";
        }
    }
}

// The clock the tool reads is the system clock to the millisecond: never behind
// a reading taken before it, never ahead of one taken after.
TEST(readClock, followsTheSystemClockToTheMillisecond) {
    using namespace std::chrono;
    for (int round = 0; round < 5; ++round) {
        auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        int64_t now = 0;
        ASSERT_TRUE(readClock(now));
        auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        std::this_thread::sleep_for(milliseconds(7));
    }
}

TEST(getToolFolder, aWordWithASlashNamesItsFolder) {
    EXPECT_EQ(getToolFolder("./korvane_chrono", "/usr/bin"), "./");
    EXPECT_EQ(getToolFolder("/opt/kit/bin/korvane_chrono", "/usr/bin"), "/opt/kit/bin/");
    EXPECT_EQ(getToolFolder("/korvane_chrono", "/usr/bin"), "/");
    EXPECT_EQ(getToolFolder("kit/korvane_chrono", "/usr/bin"), "kit/");
}

TEST(getToolFolder, aBareNameIsLookedUpAsTheShellDoes) {
    TempFolder folder;
    folder.write("notExecutable/korvane_chrono", "");
    folder.makeFolder("aFolder/korvane_chrono");
    writeScript(folder.at("bin/korvane_chrono"), "");
    writeScript(folder.at("later/korvane_chrono"), "");
    std::string path = folder.at("missing") + ":" + folder.at("notExecutable") + ":" +
                       folder.at("aFolder") + ":" + folder.at("bin") + ":" + folder.at("later");
    EXPECT_EQ(getToolFolder("korvane_chrono", path.c_str()), folder.at("bin") + "/");
}

TEST(getToolFolder, anEmptyPathEntryIsTheCurrentFolder) {
    TempFolder folder;
    writeScript(folder.at("korvane_chrono"), "");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    std::string found = getToolFolder("korvane_chrono", "/nonexistent::/usr/bin");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(found, "./");
}

TEST(getToolFolder, otherwiseTheRunningProgramsFolder) {
    EXPECT_EQ(getToolFolder("korvane_chrono", "/nonexistent"), testProgramFolder());
    EXPECT_EQ(getToolFolder("korvane_chrono", nullptr), testProgramFolder());
    EXPECT_EQ(getToolFolder("", "/usr/bin"), testProgramFolder());
}

TEST(markFile, aMarkWrittenIsTakenOnce) {
    TempFolder folder;
    std::string timeFile = folder.at("_chrono");
    EXPECT_TRUE(writeMarkFile(timeFile, someMark));
    EXPECT_EQ(readFile(timeFile), "1797906883182");
    int64_t mark = 0;
    EXPECT_TRUE(takeMarkFile(timeFile, mark));
    EXPECT_EQ(mark, someMark);
    EXPECT_FALSE(pathExists(timeFile));
    EXPECT_FALSE(takeMarkFile(timeFile, mark));
}

TEST(markFile, aStartReplacesAnEarlierMarkWhole) {
    TempFolder folder;
    std::string timeFile = folder.at("_chrono");
    folder.write("_chrono", "123456789012345678");
    writeMarkFile(timeFile, 42);
    EXPECT_EQ(readFile(timeFile), "42");
}

TEST(markFile, aFileWithoutAMarkIsDeletedAndTellsNoStart) {
    for (std::string content : {"", "garbage", "12 34", "\n1797906883182", "1797906883182x"}) {
        TempFolder folder;
        folder.write("_chrono", content);
        int64_t mark = 0;
        EXPECT_FALSE(takeMarkFile(folder.at("_chrono"), mark)) << content;
        EXPECT_FALSE(pathExists(folder.at("_chrono"))) << content;
    }
}

TEST(markFile, linesAfterTheMarkDoNotCount) {
    TempFolder folder;
    folder.write("_chrono", "1500\nanything\n");
    int64_t mark = 0;
    EXPECT_TRUE(takeMarkFile(folder.at("_chrono"), mark));
    EXPECT_EQ(mark, 1500);
}

TEST(markFile, aFolderOrALinkNamedLikeTheTimeFileIsLeftAlone) {
    TempFolder folder;
    folder.write("_chrono/inside", "kept");
    folder.write("target", "kept");
    symlink(folder.at("target").c_str(), folder.at("link").c_str());
    int64_t mark = 0;
    writeMarkFile(folder.at("_chrono"), someMark);
    EXPECT_FALSE(takeMarkFile(folder.at("_chrono"), mark));
    EXPECT_EQ(readFile(folder.at("_chrono/inside")), "kept");
    EXPECT_FALSE(takeMarkFile(folder.at("link"), mark));
    writeMarkFile(folder.at("link"), someMark);
    EXPECT_EQ(readFile(folder.at("target")), "kept");
    EXPECT_EQ(readFile(folder.at("link")), "1797906883182");
}

TEST(getUserMarkFolder, isTheUsersOwnFolderUnderTheRuntimeFolderOrTheCache) {
    TempFolder folder;
    folder.makeFolder("run");
    folder.makeFolder("home");
    std::string run = folder.at("run"), home = folder.at("home");
    struct {
        std::string label;
        const char* runtime;
        const char* home;
        std::string expected; // the folder, or empty for none
    } cases[] = {
        {"the runtime folder", run.c_str(), home.c_str(), run + "/korvane/"},
        {"no runtime folder", nullptr, home.c_str(), home + "/.cache/korvane/"},
        {"an empty runtime folder", "", home.c_str(), home + "/.cache/korvane/"},
        {"neither", nullptr, nullptr, ""},
        {"empty ones", "", "", ""},
    };
    for (const auto& c : cases) {
        std::string found;
        EXPECT_FALSE(getUserMarkFolder(c.runtime, c.home, false, found) && c.expected.empty())
            << c.label;
        EXPECT_EQ(getUserMarkFolder(c.runtime, c.home, true, found), !c.expected.empty())
            << c.label;
        if (c.expected.empty())
            continue;
        EXPECT_EQ(found, c.expected) << c.label;
        struct stat status;
        ASSERT_EQ(stat(found.c_str(), &status), 0) << c.label;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << c.label;
        EXPECT_TRUE(getUserMarkFolder(c.runtime, c.home, false, found)) << c.label;
    }
}

TEST(getUserMarkFolder, neverALinkOrAFile) {
    TempFolder folder;
    folder.makeFolder("elsewhere");
    folder.makeFolder("linked");
    symlink(folder.at("elsewhere").c_str(), folder.at("linked/korvane").c_str());
    folder.write("filed/korvane", "a file");
    std::string found;
    for (const char* runtime : {"linked", "filed"}) {
        EXPECT_FALSE(getUserMarkFolder(folder.at(runtime).c_str(), nullptr, true, found))
            << runtime;
        EXPECT_FALSE(getUserMarkFolder(folder.at(runtime).c_str(), nullptr, false, found))
            << runtime;
    }
    EXPECT_EQ(readFile(folder.at("filed/korvane")), "a file");
    EXPECT_FALSE(pathExists(folder.at("elsewhere/_chrono")));
}
