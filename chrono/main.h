// korvane_chrono: the stopwatch of the kit's build steps. A run without argument
// leaves a start mark in the time file "_chrono" beside the tool; a run with -s or
// -ms prints the time since then and takes the mark away.
#pragma once

#include <cstdint>
#include <string>

// The state of a run.
enum chronoState_e : uint8_t {
    isStart = 1,
    isSeconds = 2,
    isMilliseconds = 3,
    isUnknownParameter = 4,
    isNotStarted = 5,
};

// The state that the first argument asks for (null when there is none);
// -v and ? are answered before.
chronoState_e classifyArgument(const char* argument);

// The folder that holds the tool, ending in "/": the one in the first word when it
// holds a slash, else the first PATH entry with an executable file of that name,
// else the folder of the running program.
std::string getToolFolder(const std::string& firstWord, const char* searchPath);

// True for the first line of a time file that holds a start mark: an optional "-"
// and at most 19 digits, nothing else, within 64 bits. The mark is its number of
// milliseconds.
bool readMark(const std::string& firstLine, int64_t& mark);

// Replaces the time file with one that holds the mark; where the folder allows no
// new file, rewrites a time file that the user may write in place. False when
// neither could be done.
bool writeMarkFile(const std::string& timeFileName, int64_t mark);

// The folder of the user's own marks, for a tool whose folder takes none, ending
// in "/": "korvane" in the runtime folder (XDG_RUNTIME_DIR) when one is given,
// else in the home folder's ".cache". With make, it is made (mode 0700) when
// missing. False when there is none, or what stands there is not the user's own
// folder (a link, a file, another user's folder).
bool getUserMarkFolder(const char* runtimeFolder, const char* homeFolder, bool make,
                       std::string& folder);

// Reads the mark and deletes the time file (when the folder allows it). False when
// there is no time file, or one that holds no mark; a folder there, and a time file
// that the user may not read, are left alone.
bool takeMarkFile(const std::string& timeFileName, int64_t& mark);

// What a run of this state prints, for a readout at now of the mark (milliseconds).
std::string getAnswer(chronoState_e state, int64_t now, int64_t mark);

// The time in whole milliseconds of a clock reading (the microseconds truncated);
// false when it cannot be held in 64 bits.
bool toMilliseconds(int64_t seconds, int64_t microseconds, int64_t& milliseconds);

// The wall clock in whole milliseconds since 1970; false when it cannot be held.
bool readClock(int64_t& now);

// The whole tool. Gives the exit status, always 0.
int runChronoTool(int argc, char* argv[]);
