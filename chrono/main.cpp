#include "main.h"

#include "Identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

const char bullet[] = "\xE2\x80\xA2";
const char timeFileLeaf[] = "_chrono";
// The digits of the largest 64-bit number; a longer line is no mark, whatever it holds.
const size_t longestMarkDigits = 19;

std::string versionLine() {
    return std::string(toolName) + "\t version " + toolRelease + " for korvane\n";
}

std::string helpText() {
    return "\n" + std::string(toolName) + " " + bullet + " " + toolDate + " release " +
           toolRelease + " " + bullet +
           " Support for Arduino 1.6.5 and Energia 17\nAll editions\n\n";
}

void printAnswer(const std::string& answer) {
    fputs(answer.c_str(), stdout);
    fflush(stdout);
}

bool isExecutableFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The first PATH entry that holds an executable file of this name, as a shell finds it.
bool findOnPath(const std::string& name, const char* searchPath, std::string& folder) {
    if (searchPath == nullptr)
        return false;
    std::string entries = searchPath;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos)
            end = entries.size();
        std::string entry = entries.substr(start, end - start);
        folder = (entry.empty() ? "." : entry) + "/";
        if (isExecutableFile(folder + name))
            return true;
        start = end + 1;
    }
    return false;
}

std::string getRunningProgramFolder() {
    char path[4096] = {};
#ifdef __APPLE__
    uint32_t size = sizeof path;
    if (_NSGetExecutablePath(path, &size) != 0)
        path[0] = '\0';
#else
    if (readlink("/proc/self/exe", path, sizeof path - 1) < 0)
        path[0] = '\0';
#endif
    std::string program = path;
    size_t slash = program.rfind('/');
    return slash == std::string::npos ? "./" : program.substr(0, slash + 1);
}

std::string getProcessSuffix() { return "." + std::to_string(getpid()); }

// The first line of a regular file, read without waiting on a FIFO; at most a
// few bytes more than a mark can hold.
bool readFirstLine(const std::string& path, std::string& firstLine) {
    char buffer[64];
    // The room is taken before anything is opened: an allocation that fails then
    // leaves no file half handled.
    firstLine.reserve(sizeof buffer);
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    ssize_t count = -1;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        count = read(descriptor, buffer, sizeof buffer);
    close(descriptor);
    if (count < 0)
        return false;
    firstLine.assign(buffer, count);
    size_t end = firstLine.find('\n');
    if (end != std::string::npos)
        firstLine.resize(end);
    return true;
}

// A folder, not a link to one, that belongs to the user.
bool isOwnFolder(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid();
}

// Writes the mark aside and renames it into place, so that a readout never sees
// half a mark and a folder or link named like the time file is never written through.
bool replaceTimeFile(const std::string& timeFileName, const std::string& digits) {
    std::string fresh = timeFileName + getProcessSuffix() + ".new";
    int descriptor = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // A file of this name is left by an earlier start that was ended before its
    // rename, under the process id this one has now: it is nobody's any more.
    if (descriptor < 0 && errno == EEXIST && unlink(fresh.c_str()) == 0)
        descriptor = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    bool written = write(descriptor, digits.data(), digits.size()) == ssize_t(digits.size());
    if (close(descriptor) != 0 || !written || rename(fresh.c_str(), timeFileName.c_str()) != 0) {
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

// Where the folder refuses a new file, an existing time file that the user may write
// is emptied and rewritten instead: a regular file only, never through a link.
bool rewriteTimeFile(const std::string& timeFileName, const std::string& digits) {
    int descriptor = open(timeFileName.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    bool rewritten = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                     ftruncate(descriptor, 0) == 0 &&
                     write(descriptor, digits.data(), digits.size()) == ssize_t(digits.size());
    return close(descriptor) == 0 && rewritten;
}

void ignoreTheSignal(int) {}

// A readout whose log has closed is dropped, instead of ending the build step: a
// handler of our own, not SIG_IGN, so that nothing started from here inherits it.
void dropWritesNobodyReads() {
    struct sigaction action = {};
    action.sa_handler = ignoreTheSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

// A run cut short by an allocation that failed still ends with 0, printing nothing more.
[[noreturn]] void endCutShort() { _exit(0); }

// Leaves the mark beside the tool, or, where its folder takes none, in the user's
// own folder. A clock beyond what 64 bits of milliseconds hold leaves none.
void leaveMark(const std::string& timeFileName) {
    int64_t now;
    std::string userFolder;
    if (readClock(now) && !writeMarkFile(timeFileName, now) &&
        getUserMarkFolder(getenv("XDG_RUNTIME_DIR"), getenv("HOME"), true, userFolder))
        writeMarkFile(userFolder + timeFileLeaf, now);
}

// Takes the mark beside the tool when there is one, else the user's.
bool takeAnyMark(const std::string& timeFileName, int64_t& mark) {
    std::string userFolder;
    return takeMarkFile(timeFileName, mark) ||
           (getUserMarkFolder(getenv("XDG_RUNTIME_DIR"), getenv("HOME"), false, userFolder) &&
            takeMarkFile(userFolder + timeFileLeaf, mark));
}

void runStopwatch(int argc, char* argv[]) {
    const char* argument = argc > 1 ? argv[1] : nullptr;
    std::string word = argument != nullptr ? argument : "";
    if (word.compare(0, 2, "-v") == 0 || word == "--version") {
        printAnswer(versionLine());
        return;
    }
    if (word.compare(0, 1, "?") == 0 || word == "--help") {
        printAnswer(helpText());
        return;
    }
    chronoState_e fsm = classifyArgument(argument);
    if (fsm == isUnknownParameter) {
        printAnswer(getAnswer(fsm, 0, 0));
        return;
    }
    std::string generalPath = getToolFolder(argc > 0 ? argv[0] : "", getenv("PATH"));
    std::string timeFileName = generalPath + timeFileLeaf;
    int64_t now = 0;
    int64_t mark = 0;
    // A readout reads the clock once it holds the mark: a start between the two
    // would otherwise be timed backwards.
    if (fsm == isStart)
        leaveMark(timeFileName);
    else if (!takeAnyMark(timeFileName, mark) || !readClock(now))
        fsm = isNotStarted;
    printAnswer(getAnswer(fsm, now, mark));
}

} // namespace

chronoState_e classifyArgument(const char* argument) {
    if (argument == nullptr)
        return isStart;
    std::string command = argument;
    if (command == "-s")
        return isSeconds;
    if (command == "-ms")
        return isMilliseconds;
    return isUnknownParameter;
}

std::string getToolFolder(const std::string& firstWord, const char* searchPath) {
    size_t slash = firstWord.rfind('/');
    if (slash != std::string::npos)
        return firstWord.substr(0, slash + 1);
    std::string folder;
    if (!firstWord.empty() && findOnPath(firstWord, searchPath, folder))
        return folder;
    return getRunningProgramFolder();
}

bool readMark(const std::string& firstLine, int64_t& mark) {
    size_t digits = firstLine.compare(0, 1, "-") == 0 ? 1 : 0;
    if (firstLine.size() == digits || firstLine.size() > digits + longestMarkDigits ||
        firstLine.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    errno = 0;
    long long number = strtoll(firstLine.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    mark = number;
    return true;
}

bool writeMarkFile(const std::string& timeFileName, int64_t mark) {
    std::string digits = std::to_string(mark);
    return replaceTimeFile(timeFileName, digits) || rewriteTimeFile(timeFileName, digits);
}

bool getUserMarkFolder(const char* runtimeFolder, const char* homeFolder, bool make,
                       std::string& folder) {
    if (runtimeFolder != nullptr && *runtimeFolder != '\0') {
        folder = runtimeFolder;
    } else if (homeFolder != nullptr && *homeFolder != '\0') {
        folder = std::string(homeFolder) + "/.cache";
        if (make)
            mkdir(folder.c_str(), 0700);
    } else {
        return false;
    }
    folder += "/korvane";
    if (make)
        mkdir(folder.c_str(), 0700);
    bool own = isOwnFolder(folder);
    folder += "/";
    return own;
}

bool takeMarkFile(const std::string& timeFileName, int64_t& mark) {
    // A time file the user may not read is no mark, and stays where it is.
    std::string text;
    if (!readFirstLine(timeFileName, text))
        return false;
    // Moved aside first, so that of two readouts at once only one takes the mark.
    std::string taken = timeFileName + getProcessSuffix() + ".taken";
    if (rename(timeFileName.c_str(), taken.c_str()) == 0) {
        bool found = readFirstLine(taken, text);
        unlink(taken.c_str());
        return found && readMark(text, mark);
    }
    if (errno == ENOENT)
        return false;
    unlink(timeFileName.c_str());
    return readMark(text, mark);
}

std::string getAnswer(chronoState_e state, int64_t now, int64_t mark) {
    int64_t milliseconds = 0;
    if ((state == isSeconds || state == isMilliseconds) &&
        __builtin_sub_overflow(now, mark, &milliseconds))
        state = isNotStarted;
    char line[64];
    switch (state) {
    case isStart: return "";
    case isSeconds:
        snprintf(line, sizeof line, "%.1f s\n", static_cast<double>(milliseconds) / 1000);
        return line;
    case isMilliseconds:
        snprintf(line, sizeof line, "%lld ms\n", static_cast<long long>(milliseconds));
        return line;
    case isUnknownParameter: return "!ERROR\t Unknown parameter\n";
    case isNotStarted: break;
    }
    return "!ERROR\t chrono not started\n";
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
    dropWritesNobodyReads();
    std::set_new_handler(endCutShort);
    try {
        runStopwatch(argc, argv);
    } catch (...) {
        // the step goes on untimed
    }
    return 0;
}
