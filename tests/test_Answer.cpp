#include "Answer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const int64_t someMark = 1797906883182;

std::string answerOf(chronoState_e state, int64_t now, int64_t mark) {
    char answer[answerRoom];
    formatAnswer(state, now, mark, answer);
    return answer;
}

} // namespace

TEST(formatAnswer, printsTheElapsedTimeAsPrintfRoundsIt) {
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
        EXPECT_EQ(answerOf(c.state, someMark + c.elapsed, someMark), c.expected) << c.elapsed;
}

// The seconds are written without printf, and read exactly as printf writes them.
TEST(formatAnswer, writesTheSecondsAsPrintfWould) {
    auto printfWrites = [](int64_t milliseconds) {
        char line[64];
        snprintf(line, sizeof line, "%.1f s\n", static_cast<double>(milliseconds) / 1000);
        return std::string(line);
    };
    std::vector<int64_t> elapsed;
    for (int64_t milliseconds = -300000; milliseconds <= 300000; ++milliseconds)
        elapsed.push_back(milliseconds);
    // Ties and their neighbours far out, where a double's steps grow, and the limits.
    for (int64_t scale = 1000000; scale < INT64_MAX / 100; scale *= 7)
        for (int64_t near = -101; near <= 101; ++near)
            for (int64_t sign : {1, -1})
                elapsed.push_back(sign * (scale / 100 * 100 + 50 + near));
    for (int64_t limit : {INT64_MAX, INT64_MIN + 1, (int64_t(1) << 50) - 50, int64_t(1) << 50,
                          -(int64_t(1) << 50), (int64_t(1) << 53) + 50})
        elapsed.push_back(limit);
    for (int64_t milliseconds : elapsed)
        ASSERT_EQ(answerOf(isSeconds, milliseconds, 0), printfWrites(milliseconds))
            << milliseconds << " ms";
}

TEST(formatAnswer, aDifferenceBeyondSixtyFourBitsIsNoMark) {
    EXPECT_EQ(answerOf(isMilliseconds, someMark, INT64_MIN), "!ERROR\t chrono not started\n");
    EXPECT_EQ(answerOf(isSeconds, -someMark, INT64_MAX), "!ERROR\t chrono not started\n");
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
