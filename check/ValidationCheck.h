// The test of the running Xcode release against the tested range.
#pragma once

#include <cstdint>

// The tested range of Xcode releases, as numbers of the form 0730 for 7.3.0.
constexpr int32_t xcodeReleaseLowest = 600;
constexpr int32_t xcodeReleaseHighest = 799;

// Reads XCODE_VERSION_ACTUAL into the number (left unchanged when it is not set)
// and answers false when the release lies outside the tested range.
bool checkXcodeValidity(int32_t& xcodeReleaseNumber);
