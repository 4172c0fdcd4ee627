#include "TimeFile.h"

#include "Explanation.h"
#include "Text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const char timeFileLeaf[] = "_chrono";
// The digits of the largest 64-bit number; a longer line is no mark, whatever it holds.
const size_t longestMarkDigits = 19;
// The room for the name of a time file set aside: "_chrono.<process id>.taken".
const size_t asideRoom = 64;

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

// The signals that would end the run wait while a file is aside, from its making
// to its rename or removal, and end the run once it is gone: a run ended in
// between would leave it in the folder for good.
void holdEndingSignals(sigset_t& formerMask) {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &formerMask);
}

void releaseEndingSignals(const sigset_t& formerMask) {
    sigprocmask(SIG_SETMASK, &formerMask, nullptr);
}

// A time file of another user's, or with a second name, is someone else's: a start
// leaves it where it is, as a readout does, and never renames over it.
bool holdsSomeoneElsesTimeFile(int folder) {
    struct stat status;
    // (A file replaced while it is looked at shows no name at all: it was the user's.)
    return fstatat(folder, timeFileLeaf, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && (status.st_uid != geteuid() || status.st_nlink > 1);
}

// Writes the mark aside and renames it into place, so that a readout never sees
// half a mark and a folder or link named like the time file is never written through.
bool replaceTimeFileAside(int folder, const char* digits, size_t length) {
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

// The same, with the ending signals held while the new file is aside.
bool replaceTimeFile(int folder, const char* digits, size_t length) {
    sigset_t formerMask;
    holdEndingSignals(formerMask);
    bool replaced = replaceTimeFileAside(folder, digits, length);
    releaseEndingSignals(formerMask);
    return replaced;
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
    bool rewritten = ownerMayReadAndWrite(descriptor) && ftruncate(descriptor, 0) == 0 &&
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

} // namespace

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

bool writeMarkFile(int folder, int64_t mark) {
    if (holdsSomeoneElsesTimeFile(folder)) {
        explainLine("a time file of someone else's is there, and is left alone");
        return false;
    }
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
    sigset_t formerMask;
    holdEndingSignals(formerMask);
    if (renameat(folder, timeFileLeaf, folder, taken) == 0) {
        held = true;
        // A start meanwhile may have put a new mark of the user's in its place, which
        // is taken as any; anything else swapped in is someone else's.
        bool ownMark = readOwnTimeFile(folder, taken, line, length);
        if (ownMark)
            unlinkat(folder, taken, 0);
        else
            putBack(folder, taken);
        releaseEndingSignals(formerMask);
        return ownMark && readMark(line, length, mark);
    }
    int renameError = errno;
    releaseEndingSignals(formerMask);
    if (renameError == ENOENT) {
        held = true;
        return false;
    }
    held = emptyTimeFile(folder, line, length);
    return held && readMark(line, length, mark);
}
