// Where the stopwatch's marks lie: beside the tool, where its folder takes one and
// the build keeps marks there, else in the user's own mark folder; and the order a
// start and a readout take those places in.
#pragma once

#include "Text.h"

#include <cstdint>

// Where a start leaves its mark: beside the tool when its folder takes it (a kit's
// own copy), or only ever in the user's own mark folder (a packaged copy, which
// writes nothing beside itself).
#ifndef KORVANE_MARKS_BESIDE_THE_TOOL
#define KORVANE_MARKS_BESIDE_THE_TOOL 1
#endif

// The user's cache folder where none is given, below the home, where the system
// keeps its users' caches.
#ifdef __APPLE__
#define KORVANE_CACHE_BELOW_HOME "/Library/Caches"
#else
#define KORVANE_CACHE_BELOW_HOME "/.cache"
#endif

// The folder that holds the tool, ending in "/": the one in the first word when it
// holds a slash, else the first PATH entry with an executable file of that name,
// else the folder of the running program. False when it is longer than pathRoom.
bool getToolFolder(const char* firstWord, const char* searchPath, char (&folder)[pathRoom]);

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

// The folder that holds the tool, opened, when marks may live beside it; -1 when
// they may not or it cannot be opened.
int openToolMarkFolder(int argc, char* argv[]);

// Leaves the mark beside the tool, or, where its folder takes none, in the user's
// own folder.
void leaveMark(int toolFolder, int64_t now);

// Answers from the first place, in the order a start writes in, that holds a time
// file of the user's: beside the tool, then each of the user's own mark folders.
bool takeAnyMark(int toolFolder, int64_t& mark);
