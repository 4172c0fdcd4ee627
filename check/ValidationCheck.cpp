/*
 * Reads the running Xcode release from the environment as a number and tests it against the range,
 * both ends included.
 */
#include "ValidationCheck.h"

#include <climits>
#include <cstdlib>

namespace {

// The leading decimal integer, as atoi reads it, held within 32 bits.
int32_t readLeadingInteger(const char* text) {
    // Base 10 is fixed, so 0730 gives 730 and not the octal 472.
    long number = strtol(text, nullptr, 10);
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

} // namespace

bool checkXcodeValidity(int32_t& xcodeReleaseNumber) {
    const char* value = getenv("XCODE_VERSION_ACTUAL");
    if (value == nullptr)
        return true;
    xcodeReleaseNumber = readLeadingInteger(value);
    return xcodeReleaseNumber >= xcodeReleaseLowest && xcodeReleaseNumber <= xcodeReleaseHighest;
}
