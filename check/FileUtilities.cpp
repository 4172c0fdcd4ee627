#include "FileUtilities.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

const char trimSet[] = " \"\n\r\t";

void ignoreTheSignal(int) {}

} // namespace

std::string cleanString(std::string value) {
    size_t front = value.find_first_not_of(trimSet);
    if (front == std::string::npos)
        return "";
    size_t back = value.find_last_not_of(trimSet);
    return value.substr(front, back - front + 1);
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of the bytes, or 0.
size_t sequenceLength(const unsigned char* bytes, size_t available) {
    unsigned char lead = bytes[0];
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || length > available)
        return 0;
    // The second byte's range rules out overlong forms, surrogates and beyond U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (size_t k = 1; k < length; ++k) {
        if (bytes[k] < (k == 1 ? low : 0x80) || bytes[k] > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

std::string repairUtf8(const std::string& text) {
    const char replacement[] = "\xEF\xBF\xBD";
    std::string repaired;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceLength(bytes + at, text.size() - at);
        if (length == 0) {
            repaired += replacement;
            at += 1;
        } else {
            repaired.append(text, at, length);
            at += length;
        }
    }
    return repaired;
}

namespace {

// The length of the formatting character that begins at the byte: a direction
// control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) or a line or
// paragraph separator (U+2028, U+2029); 0 for anything else.
size_t formattingCharacterAt(const std::string& text, size_t at) {
    auto byteAt = [&](size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0;
    };
    if (byteAt(0) == 0xD8 && byteAt(1) == 0x9C)
        return 2;
    if (byteAt(0) != 0xE2)
        return 0;
    unsigned char second = byteAt(1), third = byteAt(2);
    bool isOne =
        (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE))) ||
        (second == 0x81 && third >= 0xA6 && third <= 0xA9);
    return isOne ? 3 : 0;
}

} // namespace

std::string replaceControlCharacters(const std::string& text) {
    const char replacement[] = "\xEF\xBF\xBD";
    std::string shown;
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        unsigned char next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
        size_t formatting = formattingCharacterAt(text, at);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            shown += replacement;
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += replacement;
            ++at;
        } else if (formatting > 0) {
            shown += replacement;
            at += formatting - 1;
        } else {
            shown += text[at];
        }
    }
    return shown;
}

std::string showAsText(const std::string& text) {
    return replaceControlCharacters(repairUtf8(text));
}

bool existFolder(std::string path) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return false;
    closedir(folder);
    return true;
}

namespace {

// A descriptor of the regular file, opened for reading without waiting; -1 for
// anything else. Only a regular file is opened at all: a FIFO or a device could
// block or act, and what was checked by name is checked again once it is open.
int openRegularDescriptor(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

bool existFile(std::string path) {
    int descriptor = openRegularDescriptor(path);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

bool openRegularFile(std::string path, FILE*& file) {
    int descriptor = openRegularDescriptor(path);
    file = descriptor >= 0 ? fdopen(descriptor, "rb") : nullptr;
    if (descriptor >= 0 && file == nullptr)
        close(descriptor);
    return file != nullptr;
}

bool openKitFile(std::string path, std::string& room, FILE*& firstBytes) {
    FILE* file;
    firstBytes = nullptr;
    if (!openRegularFile(path, file))
        return false;
    // Read piece by piece: a kit file is a few kilobytes, and room for the whole
    // bound at once would cost its every page.
    char piece[16 * 1024];
    size_t count;
    room.clear();
    do {
        count = fread(piece, 1, std::min(sizeof piece, largestKitFile - room.size()), file);
        room.append(piece, count);
    } while (count > 0 && room.size() < largestKitFile);
    fclose(file);
    // An empty file is a stream of no bytes too; a stream in memory needs one.
    firstBytes = fmemopen(room.empty() ? nullptr : &room[0], std::max<size_t>(room.size(), 1),
                          room.empty() ? "w+" : "r");
    return firstBytes != nullptr;
}

bool resolvesBelowTheRoot(std::string path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr && strcmp(resolved, "/") != 0;
}

void cleanFolder(std::string path) {
    if (!existFolder(path))
        return;
    runShellCommand("rm -r -- " + shellQuote(path));
}

std::string readLastLine(FILE* stream) {
    char buffer[1024] = {};
    while (fgets(buffer, sizeof buffer, stream) != nullptr) {
    }
    return buffer;
}

namespace {

// Every descriptor above the three streams closes on exec, but the one handed down:
// what the check was started with (a build log's pipe) or opened itself never
// reaches a program it starts, which could hold it long after the check has ended.
void keepDescriptorsFromPrograms(int handedDown) {
    DIR* open = opendir("/dev/fd");
    if (open == nullptr) {
        // No descriptor left to list them with (a low limit, which also makes the
        // count small): each one up to the limit is marked instead.
        long most = std::min(sysconf(_SC_OPEN_MAX), 65536L);
        for (int descriptor = 3; descriptor < most; ++descriptor)
            if (descriptor != handedDown)
                fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        return;
    }
    while (dirent* entry = readdir(open)) {
        char* end;
        long descriptor = strtol(entry->d_name, &end, 10);
        if (*end == '\0' && end != entry->d_name && descriptor > 2 && descriptor != dirfd(open) &&
            descriptor != handedDown)
            fcntl(int(descriptor), F_SETFD, FD_CLOEXEC);
    }
    closedir(open);
}

// The shell (dash) moves a descriptor it saves for a redirection to 10 or above, and
// the search of Step2.mk, the command that needs the most, hands it one more: with
// fewer descriptors allowed than this (as measured), a command would fail, and
// complain in the log.
constexpr rlim_t leastDescriptorsForAShell = 13;

bool allowsTheShellItsDescriptors() {
    rlimit limit;
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= leastDescriptorsForAShell;
}

} // namespace

std::string runShellCommand(std::string command, int handedDown) {
    if (!allowsTheShellItsDescriptors())
        return "";
    fflush(stdout);
    keepDescriptorsFromPrograms(handedDown);
    FILE* pipe = popen(("exec </dev/null; " + command).c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string lastLine = readLastLine(pipe);
    pclose(pipe);
    return lastLine;
}

bool startProgramAlone(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    if (words.empty() || posix_spawn_file_actions_init(&streams) != 0)
        return false;
    for (int stream = 0; stream < 3; ++stream)
        posix_spawn_file_actions_addopen(&streams, stream, "/dev/null", O_RDWR, 0);
    keepDescriptorsFromPrograms(-1);
    pid_t child;
    bool started = posix_spawnp(&child, argv[0], &streams, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&streams);
    return started;
}

std::string searchFirstBytes(FILE* file, const std::string& pattern) {
    int descriptor = fileno(file);
    if (fcntl(descriptor, F_SETFD, 0) != 0)
        return "";
    // head reads the file as its input and keeps no other copy; grep gets none.
    std::string number = std::to_string(descriptor);
    std::string found =
        runShellCommand("head -c " + std::to_string(largestKitFile) + " <&" + number + " " +
                            number + "<&- 2>/dev/null | " + "LC_ALL=C grep -a -e " +
                            shellQuote(pattern) + " " + number + "<&- 2>/dev/null",
                        descriptor);
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return found;
}

std::string shellQuote(std::string value) {
    std::string quoted = "'";
    for (char byte : value) {
        if (byte == '\'')
            quoted += "'\\''";
        else
            quoted += byte;
    }
    return quoted + "'";
}

void printLine(const std::string& line) {
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

bool isExplaining() {
    const char* value = getenv("KORVANE_EXPLAIN");
    return value != nullptr && *value != '\0';
}

void explainLine(const std::string& text) {
    if (!isExplaining())
        return;
    std::string line = "korvane_check: " + text + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
}

void takeTheStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream)
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", O_RDWR); // the lowest free descriptor: this stream's
}

void dropWritesThatCannotBeMade() {
    // A handler of our own rather than SIG_IGN: an ignored signal would stay
    // ignored in every program started from here, a handled one does not.
    struct sigaction action = {};
    action.sa_handler = ignoreTheSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGXFSZ, &action, nullptr); // a write past the file size limit fails (EFBIG)
}

void restoreDefaultChildSignal() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
}
