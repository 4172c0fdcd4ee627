// korvane_chrono: the stopwatch of the kit's build steps. A run without argument
// leaves a start mark in the time file "_chrono"; a run with -s or -ms prints the
// time since then and takes the mark away. The time file lies beside the tool, or
// in the user's own mark folder where the tool's folder takes none (or the build
// keeps marks there alone).
//
// The stopwatch needs the C library alone: it calls nothing of the C++ library,
// throws nothing and allocates nothing of its own, so that it starts as fast as a
// program linked against the C library can.
#pragma once

#include <cstddef>
#include <cstdint>

// The state of a run.
enum chronoState_e : uint8_t {
    isStart = 1,
    isSeconds = 2,
    isMilliseconds = 3,
    isUnknownParameter = 4,
    isNotStarted = 5,
};

// The room for one path, its closing zero byte included.
constexpr size_t pathRoom = 4096;

// The room for one answer, its closing zero byte included.
constexpr size_t answerRoom = 64;

// The state that the first argument asks for (null when there is none);
// -v and ? are answered before.
chronoState_e classifyArgument(const char* argument);

// The folder that holds the tool, ending in "/": the one in the first word when it
// holds a slash, else the first PATH entry with an executable file of that name,
// else the folder of the running program. False when it is longer than pathRoom.
bool getToolFolder(const char* firstWord, const char* searchPath, char (&folder)[pathRoom]);

// True for the first line of a time file (its bytes) that holds a start mark: an
// optional "-" and at most 19 digits, nothing else, within 64 bits. The mark is its
// number of milliseconds.
bool readMark(const char* line, size_t length, int64_t& mark);

// The folder of a time file, opened for the calls below; -1 when it cannot be.
int openMarkFolder(const char* path);

// Where the user's own mark folder may lie, as the environment names them.
struct userPlaces_t {
    const char* runtime = nullptr;   // XDG_RUNTIME_DIR
    const char* cacheHome = nullptr; // XDG_CACHE_HOME
    const char* home = nullptr;      // HOME
    const char* temporary = nullptr; // TMPDIR
};

// Opens the user's own mark folder: "korvane" in the runtime folder, else in the
// cache folder ($XDG_CACHE_HOME, else $HOME/.cache, on Apple systems
// $HOME/Library/Caches), else "korvane-<user id>" in the temporary folder
// ($TMPDIR, else /tmp); a folder given by a relative path
// counts as not given. A folder is taken only when it is no link, is the user's own
// and nobody else may write in it, as its open descriptor shows. With make, a
// missing one is made (mode 0700), and so is the cache folder above it, each only
// inside a folder that is the user's own or sticky (the shared temporary folder);
// one made meanwhile by another run counts as there. Gives the descriptor of the
// first one taken, or -1 when there is none.
int openUserMarkFolder(const userPlaces_t& places, bool make);

// Replaces the time file in the folder with one that holds the mark; where the
// folder allows no new file, rewrites a time file that the user may write in
// place. False when neither could be done.
bool writeMarkFile(int folder, int64_t mark);

// Reads the mark of the time file in the folder and takes it away: removes the
// file, or where the folder allows no removal, empties it in place. False when
// there is no time file, or one that holds no mark; held tells whether there was
// one of the user's, now taken away. A folder or link of that name, and a time file
// that the user may not read, or may read but neither remove nor empty (another
// user's), are left alone, and are not held.
bool takeMarkFile(int folder, int64_t& mark, bool& held);

// What a run of this state prints, for a readout at now of the mark (milliseconds).
void formatAnswer(chronoState_e state, int64_t now, int64_t mark, char (&answer)[answerRoom]);

// The time in whole milliseconds of a clock reading (the microseconds truncated);
// false when it cannot be held in 64 bits.
bool toMilliseconds(int64_t seconds, int64_t microseconds, int64_t& milliseconds);

// The wall clock in whole milliseconds since 1970; false when it cannot be held.
bool readClock(int64_t& now);

// The whole tool. Gives the exit status, always 0.
int runChronoTool(int argc, char* argv[]);
