#include "MarkPlaces.h"

#include "Explanation.h"
#include "Text.h"
#include "TimeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The first bytes of the text, as many as given, into the room.
bool copyFirstBytes(char (&room)[pathRoom], const char* text, size_t count) {
    if (count >= pathRoom)
        return false;
    memcpy(room, text, count);
    room[count] = '\0';
    return true;
}

bool isExecutableFile(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0;
}

// The first PATH entry that holds an executable file of this name, as a shell finds it.
bool findOnPath(const char* name, const char* searchPath, char (&folder)[pathRoom]) {
    if (searchPath == nullptr)
        return false;
    for (const char* entry = searchPath;;) {
        const char* end = strchr(entry, ':');
        size_t length = end != nullptr ? end - entry : strlen(entry);
        path_t program;
        program.add(length == 0 ? "." : entry, length == 0 ? 1 : length).add("/");
        bool fits = program.fits && copyFirstBytes(folder, program.bytes, program.length);
        if (fits && program.add(name).fits && isExecutableFile(program.bytes))
            return true;
        if (end == nullptr)
            return false;
        entry = end + 1;
    }
}

bool getRunningProgramFolder(char (&folder)[pathRoom]) {
    char path[pathRoom] = {};
#ifdef __APPLE__
    uint32_t size = sizeof path;
    if (_NSGetExecutablePath(path, &size) != 0)
        path[0] = '\0';
#else
    if (readlink("/proc/self/exe", path, sizeof path - 1) < 0)
        path[0] = '\0';
#endif
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? copyFirstBytes(folder, path, slash - path + 1)
                            : copyFirstBytes(folder, "./", 2);
}

bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Makes the folder (mode 0700), or finds it made meanwhile by a run at the same
// time, only inside a folder that is the user's own or the shared temporary kind
// (sticky, where each user's entries stay theirs): root running with another user's
// HOME or runtime folder leaves nothing of root's there.
bool makeOwnFolder(const char* path) {
    const char* slash = strrchr(path, '/');
    path_t parent;
    if (slash == nullptr || !parent.add(path, slash == path ? 1 : slash - path).fits)
        return false;
    int above = open(parent.bytes, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above < 0)
        return false;
    struct stat status;
    // Made 0700 whatever the umask: one that took its owner's bits would be no use.
    bool made =
        fstat(above, &status) == 0 &&
        (status.st_uid == geteuid() || (status.st_mode & S_ISVTX) != 0) &&
        ((mkdirat(above, slash + 1, 0700) == 0 && fchmodat(above, slash + 1, 0700, 0) == 0) ||
         errno == EEXIST);
    close(above);
    return made;
}

// The folder, opened, when it is no link, is the user's own and nobody else may
// write in it; with make, made first when it is missing.
int openOwnFolder(const char* path, bool make) {
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool missing = folder < 0 && errno == ENOENT;
    if (missing && make && makeOwnFolder(path))
        folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    bool opened = folder >= 0 && fstat(folder, &status) == 0;
    bool own = opened && status.st_uid == geteuid();
    if (own && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        explainLine("the user's mark folder ", path);
        return folder;
    }
    if (folder >= 0)
        close(folder);
    explainLine("passed over ", path,
                opened ? (own ? ": others may write in it" : ": it is not the user's own")
                : !missing
                    ? ": it is no folder of its own name (a link, a file), or cannot be opened"
                : make ? ": it could not be made"
                       : ": it is not there (a readout makes none)");
    return -1;
}

int openRuntimeMarkFolder(const userPlaces_t& places, bool make) {
    path_t folder;
    if (!isAbsolute(places.runtime) || !folder.add(places.runtime).add("/korvane").fits) {
        explainLine("passed over the runtime folder: XDG_RUNTIME_DIR names no absolute path");
        return -1;
    }
    return openOwnFolder(folder.bytes, make);
}

// In the user's cache folder: $XDG_CACHE_HOME, else the one below $HOME.
int openCacheMarkFolder(const userPlaces_t& places, bool make) {
    path_t folder;
    if (isAbsolute(places.cacheHome))
        folder.add(places.cacheHome);
    else if (isAbsolute(places.home))
        folder.add(places.home).add(KORVANE_CACHE_BELOW_HOME);
    else {
        explainLine("passed over the cache folder: neither XDG_CACHE_HOME nor HOME names an "
                    "absolute path");
        return -1;
    }
    // A start makes a missing cache folder first, so that its mark folder can be made.
    if (make && access(folder.bytes, F_OK) != 0)
        makeOwnFolder(folder.bytes);
    if (!folder.add("/korvane").fits)
        return -1;
    return openOwnFolder(folder.bytes, make);
}

// As tmux keeps its sockets: a folder named with the user's id, checked as the others.
int openTemporaryMarkFolder(const userPlaces_t& places, bool make) {
    path_t folder;
    folder.add(isAbsolute(places.temporary) ? places.temporary : "/tmp").add("/korvane-");
    return folder.addNumber(geteuid()).fits ? openOwnFolder(folder.bytes, make) : -1;
}

// The user's own mark folders, in the order a start takes them and a readout looks.
const int userPlaceCount = 3;

int openUserPlace(int place, const userPlaces_t& places, bool make) {
    switch (place) {
    case 0: return openRuntimeMarkFolder(places, make);
    case 1: return openCacheMarkFolder(places, make);
    default: return openTemporaryMarkFolder(places, make);
    }
}

userPlaces_t userPlacesOfTheEnvironment() {
    userPlaces_t places;
    places.runtime = getenv("XDG_RUNTIME_DIR");
    places.cacheHome = getenv("XDG_CACHE_HOME");
    places.home = getenv("HOME");
    places.temporary = getenv("TMPDIR");
    return places;
}

// The folder's descriptor is closed in every case.
bool writeMarkIn(int folder, int64_t now) {
    if (folder < 0)
        return false;
    bool written = writeMarkFile(folder, now);
    close(folder);
    return written;
}

bool takeMarkIn(int folder, int64_t& mark, bool& held) {
    held = false;
    if (folder < 0)
        return false;
    bool taken = takeMarkFile(folder, mark, held);
    close(folder);
    return taken;
}

void explainTaking(const char* place, bool held, bool taken) {
    explainLine(place, !held   ? " holds no time file of the user's"
                       : taken ? ": its mark taken"
                               : ": its time file, which holds no mark, taken");
}

} // namespace

bool getToolFolder(const char* firstWord, const char* searchPath, char (&folder)[pathRoom]) {
    const char* slash = strrchr(firstWord, '/');
    if (slash != nullptr)
        return copyFirstBytes(folder, firstWord, slash - firstWord + 1);
    if (*firstWord != '\0' && findOnPath(firstWord, searchPath, folder))
        return true;
    return getRunningProgramFolder(folder);
}

int openMarkFolder(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int openUserMarkFolder(const userPlaces_t& places, bool make) {
    int opened = -1;
    for (int place = 0; place < userPlaceCount && opened < 0; ++place)
        opened = openUserPlace(place, places, make);
    return opened;
}

int openToolMarkFolder(int argc, char* argv[]) {
    if (!KORVANE_MARKS_BESIDE_THE_TOOL) {
        explainLine("this build keeps no mark beside the tool");
        return -1;
    }
    char toolFolder[pathRoom];
    const char* firstWord = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (!getToolFolder(firstWord, getenv("PATH"), toolFolder)) {
        explainLine("passed over the tool's folder: its path is too long to be known");
        return -1;
    }
    int folder = openMarkFolder(toolFolder);
    explainLine("the tool's folder ", toolFolder, folder < 0 ? ": it cannot be opened" : "");
    return folder;
}

void leaveMark(int toolFolder, int64_t now) {
    if (writeMarkIn(toolFolder, now))
        return explainLine("mark left in the tool's folder");
    if (toolFolder >= 0)
        explainLine("the tool's folder takes no mark: no new file may be made there, nor a "
                    "time file of the user's rewritten");
    bool left = writeMarkIn(openUserMarkFolder(userPlacesOfTheEnvironment(), true), now);
    explainLine(left ? "mark left in the user's mark folder" : "no place took the mark");
}

bool takeAnyMark(int toolFolder, int64_t& mark) {
    bool held = false;
    bool taken = takeMarkIn(toolFolder, mark, held);
    if (toolFolder >= 0)
        explainTaking("the tool's folder", held, taken);
    userPlaces_t places = userPlacesOfTheEnvironment();
    for (int place = 0; place < userPlaceCount && !held; ++place) {
        int folder = openUserPlace(place, places, false);
        taken = takeMarkIn(folder, mark, held);
        if (folder >= 0)
            explainTaking("the user's mark folder", held, taken);
    }
    return taken;
}
