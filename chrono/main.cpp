#include "main.h"

#include "Answer.h"
#include "Identity.h"
#include "MarkPlaces.h"
#include "Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

const char bullet[] = "\xE2\x80\xA2";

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
                "\"!ERROR\t chrono not started\". Standard input is never read. With\n"
                "KORVANE_EXPLAIN set and not empty, where the mark went or came from, and\n"
                "why, goes to standard error.\n"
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

// The standard streams the caller left closed are taken on /dev/null before anything
// is opened, so that no time file or folder opened later becomes one.
void takeTheStandardStreams() {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream)
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF)
            open("/dev/null", O_RDWR); // the lowest free descriptor: this stream's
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

int runChronoTool(int argc, char* argv[]) {
    takeTheStandardStreams();
    dropWritesThatCannotBeMade();
    runStopwatch(argc, argv);
    return 0;
}
