#include "main.h"

#include "Identity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Where a start leaves its mark: beside the tool when its folder takes it (a kit's
// own copy), or only ever in the user's own mark folder (a packaged copy, which
// writes nothing beside itself).
#ifndef KORVANE_MARKS_BESIDE_THE_TOOL
#define KORVANE_MARKS_BESIDE_THE_TOOL 1
#endif

namespace {

const char bullet[] = "\xE2\x80\xA2";
const char timeFileLeaf[] = "_chrono";
// The user's cache folder where none is given, below the home, where the system
// keeps its users' caches.
#ifdef __APPLE__
#define KORVANE_CACHE_BELOW_HOME "/Library/Caches"
#else
#define KORVANE_CACHE_BELOW_HOME "/.cache"
#endif
// The digits of the largest 64-bit number; a longer line is no mark, whatever it holds.
const size_t longestMarkDigits = 19;
// The room for the name of a time file set aside: "_chrono.<process id>.taken".
const size_t asideRoom = 64;

// Text put together in a room of fixed size, without the printf family: its code
// would be the most of what a run of the stopwatch loads, and it runs twice in
// every step a build times.
template <size_t room> struct text_t {
    // Left unset beyond the closing zero byte: a run touches no more of its stack
    // than it needs.
    char bytes[room];
    size_t length = 0;
    bool fits = true;

    text_t() { bytes[0] = '\0'; }

    text_t& add(const char* piece, size_t count) {
        if (!fits || count >= room - length) {
            fits = false;
            return *this;
        }
        memcpy(bytes + length, piece, count);
        length += count;
        bytes[length] = '\0';
        return *this;
    }
    text_t& add(const char* piece) { return add(piece, strlen(piece)); }
    // Back to its first bytes, as many as given.
    text_t& cut(size_t to) {
        length = to < length ? to : length;
        bytes[length] = '\0';
        return *this;
    }
    text_t& addNumber(int64_t number) {
        char digits[24];
        size_t at = sizeof digits;
        uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : number;
        do {
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        if (number < 0)
            digits[--at] = '-';
        return add(digits + at, sizeof digits - at);
    }
};

using path_t = text_t<pathRoom>;
using answer_t = text_t<answerRoom>;

// Writes the text to standard output, unbuffered. What a closed log no longer
// takes is dropped.
void printAnswer(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= written;
    }
}

void printVersion() {
    text_t<answerRoom * 2> line;
    printAnswer(line.add(toolName).add("\t version ").add(toolRelease).add(" for korvane\n").bytes);
}

void printHelp() {
    text_t<answerRoom * 4> text;
    text.add("\n").add(toolName).add(" ").add(bullet).add(" ").add(toolDate).add(" release ");
    text.add(toolRelease).add(" ").add(bullet).add(" Support for Arduino 1.6.5 and Energia 17\n");
    printAnswer(text.add("All editions\n\n").bytes);
}

// After the help block, for -h and --help: how to use the tool, as GNU programs tell it.
void printUsage() {
    printAnswer("Usage: korvane_chrono        leave a start mark\n"
                "       korvane_chrono -s     print the seconds since the mark, and take it\n"
                "       korvane_chrono -ms    print the milliseconds since the mark, and take it\n"
                "       korvane_chrono -v | --version | ? | -h | --help\n"
                "\n"
                "A stopwatch for the steps of a build. Any other first argument prints\n"
                "\"!ERROR\t Unknown parameter\"; a readout without a mark prints\n"
                "\"!ERROR\t chrono not started\". Standard input is never read.\n"
                "\n"
#if KORVANE_MARKS_BESIDE_THE_TOOL
                "The mark is the time file _chrono beside the tool, where its folder takes\n"
                "one; else, as always for a build with KORVANE_CHRONO_MARKS=user, in the\n"
                "user's own mark folder:\n"
#else
                "The mark is the time file _chrono in the user's own mark folder (this\n"
                "build keeps none beside itself):\n"
#endif
                "  $XDG_RUNTIME_DIR/korvane, else $XDG_CACHE_HOME/korvane (or\n"
                "  $HOME" KORVANE_CACHE_BELOW_HOME
                "/korvane), else korvane-<user id> in $TMPDIR (or /tmp),\n"
                "the first that is, or can be made, a folder of the user's own. A readout\n"
                "removes the time file, or empties it where it cannot be removed.\n"
                "\n"
                "Exit status: always 0.\n"
                "\n"
                "Full documentation: man korvane_chrono\n");
}

bool asksForVersion(const char* argument) {
    return strncmp(argument, "-v", 2) == 0 || strcmp(argument, "--version") == 0;
}

bool asksForUsage(const char* argument) {
    return strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0;
}

bool asksForHelp(const char* argument) { return argument[0] == '?' || asksForUsage(argument); }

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

// "_chrono.<process id>." and the ending, the name of a time file set aside.
void nameAside(char (&name)[asideRoom], const char* ending) {
    text_t<asideRoom> aside;
    aside.add(timeFileLeaf).add(".").addNumber(getpid()).add(".").add(ending);
    memcpy(name, aside.bytes, aside.length + 1);
}

// A file of the folder, never through a link nor waiting on a FIFO; one it makes
// is readable and writable as the user's mask allows.
int openInFolder(int folder, const char* leaf, int flags) {
    return openat(folder, leaf, flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
}

// The first line of the open file, when it is a regular file: at most a few bytes
// more than a mark can hold.
bool readFirstLine(int descriptor, char (&line)[answerRoom], size_t& length) {
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    ssize_t count = pread(descriptor, line, sizeof line, 0);
    if (count < 0)
        return false;
    const void* end = memchr(line, '\n', count);
    length = end != nullptr ? static_cast<const char*>(end) - line : count;
    return true;
}

// A time file is the user's own only as a regular file of the user's with no other
// name: a hard link planted in a shared folder, or another user's file in a folder
// anyone may write, is someone else's.
bool isOwnTimeFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid();
}

// The umask decides what the others may do with the time file, never its owner:
// a mark its owner could not read would stay for good.
bool ownerMayReadAndWrite(int descriptor) {
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    return (status.st_mode & 0600) == 0600 ||
           fchmod(descriptor, (status.st_mode & 07777) | 0600) == 0;
}

// The first line of the time file of that name, when its open descriptor shows it
// to be the user's own.
bool readOwnTimeFile(int folder, const char* leaf, char (&line)[answerRoom], size_t& length) {
    int descriptor = openInFolder(folder, leaf, O_RDONLY);
    if (descriptor < 0)
        return false;
    struct stat status;
    bool read = fstat(descriptor, &status) == 0 && isOwnTimeFile(status) &&
                readFirstLine(descriptor, line, length);
    close(descriptor);
    return read;
}

// A file that took the time file's place is given its name back, unless a new time
// file has it meanwhile: then it stays under the name it was moved to. (A link is
// refused for another user's file where the system protects hard links; a rename
// then serves, once no time file is there.)
void putBack(int folder, const char* aside) {
    struct stat status;
    if (linkat(folder, aside, folder, timeFileLeaf, 0) == 0)
        unlinkat(folder, aside, 0);
    else if (errno != EEXIST && fstatat(folder, timeFileLeaf, &status, AT_SYMLINK_NOFOLLOW) != 0 &&
             errno == ENOENT)
        renameat(folder, aside, folder, timeFileLeaf);
}

// Writes the mark aside and renames it into place, so that a readout never sees
// half a mark and a folder or link named like the time file is never written through.
bool replaceTimeFile(int folder, const char* digits, size_t length) {
    char fresh[asideRoom];
    nameAside(fresh, "new");
    int descriptor = openInFolder(folder, fresh, O_WRONLY | O_CREAT | O_EXCL);
    // A file of this name is left by an earlier start that was ended before its
    // rename, under the process id this one has now: it is nobody's any more.
    if (descriptor < 0 && errno == EEXIST && unlinkat(folder, fresh, 0) == 0)
        descriptor = openInFolder(folder, fresh, O_WRONLY | O_CREAT | O_EXCL);
    if (descriptor < 0)
        return false;
    bool written = ownerMayReadAndWrite(descriptor) &&
                   write(descriptor, digits, length) == static_cast<ssize_t>(length);
    if (close(descriptor) != 0 || !written || renameat(folder, fresh, folder, timeFileLeaf) != 0) {
        unlinkat(folder, fresh, 0);
        return false;
    }
    return true;
}

// The lock of the time file, waited for a moment at most: anyone who may read the
// file may take its lock, and hold it as long as they please.
bool lockWithinAMoment(int descriptor) {
    const timespec pause = {0, 5 * 1000 * 1000};
    for (int tries = 0; tries < 20; ++tries) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        nanosleep(&pause, nullptr);
    }
    return false;
}

// The time file, opened to be changed in place and held under its lock, so that a
// start and a readout in place are each whole: only the user's own regular file with
// no other name (a hard link planted in a shared folder is someone else's file), never
// through a link; -1 for anything else.
int lockTimeFileInPlace(int folder, int flags) {
    int descriptor = openInFolder(folder, timeFileLeaf, flags);
    if (descriptor < 0)
        return -1;
    struct stat status;
    if (fstat(descriptor, &status) == 0 && isOwnTimeFile(status) && lockWithinAMoment(descriptor))
        return descriptor;
    close(descriptor);
    return -1;
}

// Where the folder refuses a new file, an existing time file of the user's is
// emptied and rewritten instead.
bool rewriteTimeFile(int folder, const char* digits, size_t length) {
    int descriptor = lockTimeFileInPlace(folder, O_WRONLY);
    if (descriptor < 0)
        return false;
    bool rewritten = ftruncate(descriptor, 0) == 0 &&
                     write(descriptor, digits, length) == static_cast<ssize_t>(length);
    return close(descriptor) == 0 && rewritten;
}

// Where the folder allows no removal, a time file of the user's is emptied in place:
// an empty file is no mark. Its line is read through the same descriptor, under the
// same lock, so that what is taken is what was read, and taken once.
bool emptyTimeFile(int folder, char (&line)[answerRoom], size_t& length) {
    int descriptor = lockTimeFileInPlace(folder, O_RDWR);
    if (descriptor < 0)
        return false;
    bool emptied = readFirstLine(descriptor, line, length) && ftruncate(descriptor, 0) == 0;
    close(descriptor);
    return emptied;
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
    if (folder < 0 && errno == ENOENT && make && makeOwnFolder(path))
        folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (folder >= 0 && fstat(folder, &status) == 0 && status.st_uid == geteuid() &&
        (status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return folder;
    if (folder >= 0)
        close(folder);
    return -1;
}

int openRuntimeMarkFolder(const userPlaces_t& places, bool make) {
    path_t folder;
    if (!isAbsolute(places.runtime) || !folder.add(places.runtime).add("/korvane").fits)
        return -1;
    return openOwnFolder(folder.bytes, make);
}

// In the user's cache folder: $XDG_CACHE_HOME, else the one below $HOME.
int openCacheMarkFolder(const userPlaces_t& places, bool make) {
    path_t folder;
    if (isAbsolute(places.cacheHome))
        folder.add(places.cacheHome);
    else if (isAbsolute(places.home))
        folder.add(places.home).add(KORVANE_CACHE_BELOW_HOME);
    else
        return -1;
    size_t cacheLength = folder.length;
    if (!folder.add("/korvane").fits)
        return -1;
    int opened = openOwnFolder(folder.bytes, make);
    if (opened < 0 && make && makeOwnFolder(folder.cut(cacheLength).bytes))
        opened = openOwnFolder(folder.add("/korvane").bytes, make);
    return opened;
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

// The folder that holds the tool, opened, when marks may live beside it; -1 when
// they may not or it cannot be opened.
int openToolMarkFolder(int argc, char* argv[]) {
    if (!KORVANE_MARKS_BESIDE_THE_TOOL)
        return -1;
    char toolFolder[pathRoom];
    const char* firstWord = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (!getToolFolder(firstWord, getenv("PATH"), toolFolder))
        return -1;
    return openMarkFolder(toolFolder);
}

// Leaves the mark beside the tool, or, where its folder takes none, in the user's
// own folder.
void leaveMark(int toolFolder, int64_t now) {
    if (!writeMarkIn(toolFolder, now))
        writeMarkIn(openUserMarkFolder(userPlacesOfTheEnvironment(), true), now);
}

// Answers from the first place, in the order a start writes in, that holds a time
// file of the user's: beside the tool, then each of the user's own mark folders.
bool takeAnyMark(int toolFolder, int64_t& mark) {
    bool held = false;
    bool taken = takeMarkIn(toolFolder, mark, held);
    userPlaces_t places = userPlacesOfTheEnvironment();
    for (int place = 0; place < userPlaceCount && !held; ++place)
        taken = takeMarkIn(openUserPlace(place, places, false), mark, held);
    return taken;
}

void runStopwatch(int argc, char* argv[]) {
    const char* argument = argc > 1 ? argv[1] : nullptr;
    if (argument != nullptr && asksForVersion(argument))
        return printVersion();
    if (argument != nullptr && asksForHelp(argument)) {
        printHelp();
        if (asksForUsage(argument))
            printUsage();
        return;
    }
    chronoState_e fsm = classifyArgument(argument);
    int64_t now = 0, mark = 0;
    if (fsm == isStart) {
        // A clock beyond what 64 bits of milliseconds hold leaves no mark.
        if (readClock(now))
            leaveMark(openToolMarkFolder(argc, argv), now);
    } else if (fsm != isUnknownParameter) {
        // A readout reads the clock once it holds the mark: a start between the two
        // would otherwise be timed backwards.
        if (!takeAnyMark(openToolMarkFolder(argc, argv), mark) || !readClock(now))
            fsm = isNotStarted;
    }
    char answer[answerRoom];
    formatAnswer(fsm, now, mark, answer);
    printAnswer(answer);
}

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

void ignoreTheSignal(int) {}

// A readout whose log has closed, and a write past the file size limit, fail
// instead of ending the build step (the stopwatch cleans up as on a full disk): a
// handler of our own, not SIG_IGN, so that nothing started from here inherits it.
void dropWritesThatCannotBeMade() {
    struct sigaction action = {};
    action.sa_handler = ignoreTheSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGXFSZ, &action, nullptr); // a write past the file size limit fails (EFBIG)
}

} // namespace

chronoState_e classifyArgument(const char* argument) {
    if (argument == nullptr)
        return isStart;
    if (strcmp(argument, "-s") == 0)
        return isSeconds;
    if (strcmp(argument, "-ms") == 0)
        return isMilliseconds;
    return isUnknownParameter;
}

bool getToolFolder(const char* firstWord, const char* searchPath, char (&folder)[pathRoom]) {
    const char* slash = strrchr(firstWord, '/');
    if (slash != nullptr)
        return copyFirstBytes(folder, firstWord, slash - firstWord + 1);
    if (*firstWord != '\0' && findOnPath(firstWord, searchPath, folder))
        return true;
    return getRunningProgramFolder(folder);
}

bool readMark(const char* line, size_t length, int64_t& mark) {
    size_t first = length > 0 && line[0] == '-' ? 1 : 0;
    if (length == first || length > first + longestMarkDigits)
        return false;
    // Counted below zero, where 64 bits reach one further than above it.
    int64_t number = 0;
    for (size_t at = first; at < length; ++at) {
        if (line[at] < '0' || line[at] > '9' || __builtin_mul_overflow(number, 10, &number) ||
            __builtin_sub_overflow(number, line[at] - '0', &number))
            return false;
    }
    if (first == 0 && __builtin_mul_overflow(number, -1, &number))
        return false;
    mark = number;
    return true;
}

int openMarkFolder(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int openUserMarkFolder(const userPlaces_t& places, bool make) {
    int opened = -1;
    for (int place = 0; place < userPlaceCount && opened < 0; ++place)
        opened = openUserPlace(place, places, make);
    return opened;
}

bool writeMarkFile(int folder, int64_t mark) {
    answer_t digits;
    digits.addNumber(mark);
    return replaceTimeFile(folder, digits.bytes, digits.length) ||
           rewriteTimeFile(folder, digits.bytes, digits.length);
}

bool takeMarkFile(int folder, int64_t& mark, bool& held) {
    // A time file that is not the user's own, or that the user may not read, is no
    // mark, and stays where it is.
    held = false;
    char line[answerRoom];
    size_t length = 0;
    if (!readOwnTimeFile(folder, timeFileLeaf, line, length))
        return false;
    // Moved aside first, so that of two readouts at once only one takes the mark;
    // what is taken is read again, as the file taken. One that another readout took
    // first was there all the same.
    char taken[asideRoom];
    nameAside(taken, "taken");
    if (renameat(folder, timeFileLeaf, folder, taken) == 0) {
        held = true;
        // A start meanwhile may have put a new mark of the user's in its place, which
        // is taken as any; anything else swapped in is someone else's.
        if (!readOwnTimeFile(folder, taken, line, length)) {
            putBack(folder, taken);
            return false;
        }
        unlinkat(folder, taken, 0);
        return readMark(line, length, mark);
    }
    if (errno == ENOENT) {
        held = true;
        return false;
    }
    held = emptyTimeFile(folder, line, length);
    return held && readMark(line, length, mark);
}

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

int runChronoTool(int argc, char* argv[]) {
    dropWritesThatCannotBeMade();
    runStopwatch(argc, argv);
    return 0;
}
