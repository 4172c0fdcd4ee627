// The stopwatch's clock, and what a run prints: nothing for a start, the time since
// the mark in seconds or milliseconds for a readout, or an error line.
#pragma once

#include "Text.h"

#include <cstdint>

// The state of a run.
enum chronoState_e : uint8_t {
    isStart = 1,
    isSeconds = 2,
    isMilliseconds = 3,
    isUnknownParameter = 4,
    isNotStarted = 5,
};

// What a run of this state prints, for a readout at now of the mark (milliseconds).
void formatAnswer(chronoState_e state, int64_t now, int64_t mark, char (&answer)[answerRoom]);

// The time in whole milliseconds of a clock reading (the microseconds truncated);
// false when it cannot be held in 64 bits.
bool toMilliseconds(int64_t seconds, int64_t microseconds, int64_t& milliseconds);

// The wall clock in whole milliseconds since 1970; false when it cannot be held.
bool readClock(int64_t& now);
