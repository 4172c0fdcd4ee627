#include "Answer.h"

#include "Text.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

namespace {

// Whether the double nearest magnitude / 1000 lies above (1), on (0) or below (-1)
// the exact quotient, told in whole numbers: the double's mantissa times 1000
// against the magnitude scaled by the double's exponent. For 0 < magnitude < 2^50.
int compareQuotient(int64_t magnitude) {
    double quotient = static_cast<double>(magnitude) / 1000;
    uint64_t bits;
    memcpy(&bits, &quotient, sizeof bits);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;
    uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 1000;
    unsigned __int128 exact = static_cast<uint64_t>(magnitude);
    if (exponent < 0)
        exact <<= -exponent;
    else
        scaled <<= exponent;
    return scaled > exact ? 1 : scaled < exact ? -1 : 0;
}

// The seconds as printf's "%.1f s\n" writes milliseconds / 1000.0: the double
// nearest the quotient, rounded to tenths, an exact tie to the even tenth. Up to
// 2^50 ms (35,000 years) the quotient's rounding is told exactly from the
// remainder; beyond, printf itself writes it.
void addSeconds(answer_t& line, int64_t milliseconds) {
    const int64_t exactlyTold = int64_t(1) << 50;
    if (milliseconds >= exactlyTold || milliseconds <= -exactlyTold) {
        snprintf(line.bytes, answerRoom, "%.1f s\n", static_cast<double>(milliseconds) / 1000);
        line.length = strlen(line.bytes);
        return;
    }
    int64_t magnitude = milliseconds < 0 ? -milliseconds : milliseconds;
    int64_t tenths = magnitude / 100, rest = magnitude % 100;
    if (rest == 50) {
        int side = compareQuotient(magnitude);
        tenths += side > 0 || (side == 0 && tenths % 2 == 1) ? 1 : 0;
    } else if (rest > 50) {
        tenths += 1;
    }
    if (milliseconds < 0)
        line.add("-");
    char decimal[] = {'.', static_cast<char>('0' + tenths % 10), '\0'};
    line.addNumber(tenths / 10).add(decimal).add(" s\n");
}

} // namespace

void formatAnswer(chronoState_e state, int64_t now, int64_t mark, char (&answer)[answerRoom]) {
    int64_t milliseconds = 0;
    if ((state == isSeconds || state == isMilliseconds) &&
        __builtin_sub_overflow(now, mark, &milliseconds))
        state = isNotStarted;
    answer_t line;
    switch (state) {
    case isStart: break;
    case isSeconds: addSeconds(line, milliseconds); break;
    case isMilliseconds: line.addNumber(milliseconds).add(" ms\n"); break;
    case isUnknownParameter: line.add("!ERROR\t Unknown parameter\n"); break;
    case isNotStarted: line.add("!ERROR\t chrono not started\n"); break;
    }
    memcpy(answer, line.bytes, line.length + 1);
}

bool toMilliseconds(int64_t seconds, int64_t microseconds, int64_t& milliseconds) {
    return !__builtin_mul_overflow(seconds, 1000, &milliseconds) &&
           !__builtin_add_overflow(milliseconds, microseconds / 1000, &milliseconds);
}

bool readClock(int64_t& now) {
    timeval reading;
    gettimeofday(&reading, nullptr);
    return toMilliseconds(reading.tv_sec, reading.tv_usec, now);
}
