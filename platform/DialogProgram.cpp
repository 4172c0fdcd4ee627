#include "DialogProgram.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::vector<char*> pointersOf(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

bool isExecutableFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The program's path as a shell finds it on PATH; a name with a slash is a path.
bool findProgram(const std::string& name, std::string& path) {
    if (name.find('/') != std::string::npos) {
        path = name;
        return isExecutableFile(path);
    }
    const char* variable = getenv("PATH");
    std::string entries = variable != nullptr ? variable : "/bin:/usr/bin";
    for (size_t start = 0; start <= entries.size();) {
        size_t end = std::min(entries.find(':', start), entries.size());
        std::string folder = entries.substr(start, end - start);
        path = (folder.empty() ? "." : folder) + "/" + name;
        if (isExecutableFile(path))
            return true;
        start = end + 1;
    }
    return false;
}

// True for a signal whose default action ends the program and that can be caught,
// but SIGPIPE: a write that nobody reads is dropped, and the run goes on.
bool endsTheProgram(int signal) {
    switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGPIPE:
#ifdef SIGINFO
    case SIGINFO:
#endif
        return false;
    default: return true;
    }
}

// The process group of the dialog on screen, 0 when none is.
volatile sig_atomic_t shownDialog = 0;

// A build cancelled, or the check ended by any other signal, takes its dialog with
// it, opens no browser, and ends as the signal ends a program, so that make sees
// an interrupted command.
void endWithTheDialog(int signal) {
    if (shownDialog > 0)
        kill(-shownDialog, SIGKILL);
    raise(signal); // the default action again, once this handler returns
}

struct endingSignals_t {
    sigset_t handled;
    sigset_t formerMask;
    struct sigaction formerActions[NSIG];
};

// From here on a signal that would end the check waits until the dialog's group is
// known. One that the caller ignores (a build's job in the background) stays ignored.
void holdEndingSignals(endingSignals_t& ending) {
    sigemptyset(&ending.handled);
    struct sigaction action = {};
    action.sa_handler = endWithTheDialog;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (!endsTheProgram(signal) ||
            sigaction(signal, nullptr, &ending.formerActions[signal]) != 0 ||
            ending.formerActions[signal].sa_handler == SIG_IGN)
            continue;
        if (sigaction(signal, &action, nullptr) == 0)
            sigaddset(&ending.handled, signal);
    }
    sigprocmask(SIG_BLOCK, &ending.handled, &ending.formerMask);
}

void letEndingSignalsIn(pid_t dialog, const endingSignals_t& ending) {
    shownDialog = dialog;
    sigprocmask(SIG_SETMASK, &ending.formerMask, nullptr);
}

void restoreEndingSignals(const endingSignals_t& ending) {
    sigprocmask(SIG_BLOCK, &ending.handled, nullptr);
    shownDialog = 0;
    for (int signal = 1; signal < NSIG; ++signal)
        if (sigismember(&ending.handled, signal) == 1)
            sigaction(signal, &ending.formerActions[signal], nullptr);
    sigprocmask(SIG_SETMASK, &ending.formerMask, nullptr);
}

// Every descriptor from the lowest given on is closed.
void closeDescriptorsFrom(int lowest) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    closefrom(lowest);
#else
    for (long descriptor = lowest, end = sysconf(_SC_OPEN_MAX); descriptor < end; ++descriptor)
        close(int(descriptor));
#endif
}

// The program gets exactly three streams, /dev/null in and out and its complaints
// into the pipe, whichever of 0, 1 and 2 the check itself was started without:
// both sources are first moved above them, so that no dup2 lands on its own source
// (which would keep the pipe's close-on-exec) or on the other. Nothing else the
// check holds or was handed reaches the program.
bool giveTheThreeStreams(int complaints) {
    int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    int nothingAbove = nothing < 0 ? -1 : fcntl(nothing, F_DUPFD_CLOEXEC, 3);
    int complaintsAbove = fcntl(complaints, F_DUPFD_CLOEXEC, 3);
    if (nothingAbove < 0 || complaintsAbove < 0 || dup2(nothingAbove, 0) < 0 ||
        dup2(nothingAbove, 1) < 0 || dup2(complaintsAbove, 2) < 0)
        return false;
    closeDescriptorsFrom(3);
    return true;
}

// In the child, between fork and exec, where only calls that are safe after fork
// are made: a group of its own, an end with the check's, the streams, the mask.
[[noreturn]] void becomeTheProgram(const std::string& path, char* const argv[], char* const envp[],
                                   pid_t check, int complaints, const sigset_t& mask) {
    setpgid(0, 0);
#ifdef __linux__
    // Should the check be killed, the system ends the dialog; a check that ended
    // before this was set is no longer the parent.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != check)
        _exit(127);
#else
    (void)check;
#endif
    if (!giveTheThreeStreams(complaints))
        _exit(127);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(path.c_str(), argv, envp);
    _exit(127);
}

// Starts the program in a process group of its own, input from and output to
// /dev/null, its complaints into the pipe: nothing of it reaches the caller's
// streams. It starts with the signal mask given.
bool startProgram(std::vector<std::string>& arguments, std::vector<std::string>& environment,
                  const sigset_t& mask, pid_t& child, int& complaints) {
    std::string path;
    if (arguments.empty() || !findProgram(arguments[0], path))
        return false;
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return false;
    std::vector<char*> argv = pointersOf(arguments);
    std::vector<char*> envp = pointersOf(environment);
    pid_t check = getpid();
    child = fork();
    if (child == 0)
        becomeTheProgram(path, argv.data(), envp.data(), check, errors[1], mask);
    close(errors[1]);
    if (child < 0) {
        close(errors[0]);
        return false;
    }
    setpgid(child, child); // as the child does: the group is there whoever runs first
    complaints = errors[0];
    return true;
}

double secondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) / 1e9;
}

const size_t largestComplaints = 8192;

// Keeps the first few kilobytes of what the program complains, so that a full
// pipe never blocks it.
void collectComplaints(int complaints, std::string& text) {
    char buffer[4096];
    ssize_t count;
    while ((count = read(complaints, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::min<size_t>(count, largestComplaints -
                                                        std::min(text.size(), largestComplaints)));
}

// True once the child has exited, and when its end can no longer be waited for.
bool hasExited(pid_t child) {
    siginfo_t info = {};
    if (waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == child;
}

// Waits until the child has exited, or the seconds (0: no limit) have passed.
bool waitUntilExited(pid_t child, double seconds, int complaints, std::string& text) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        pollfd wait = {complaints, POLLIN, 0};
        poll(&wait, 1, 10);
        collectComplaints(complaints, text);
        if (hasExited(child))
            return true;
        // An answer given at the very end, after the look above, still counts.
        if (seconds > 0 && secondsSince(start) >= seconds)
            return hasExited(child);
    }
}

// True while a process of the group other than its first is still running (the
// first, ended but not yet reaped, is waited for apart).
bool othersOfTheGroupRun(pid_t group) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return false;
    bool running = false;
    while (dirent* entry = readdir(processes)) {
        pid_t process = static_cast<pid_t>(atol(entry->d_name));
        if (process <= 0 || process == group)
            continue;
        char path[64], stat[512] = {};
        snprintf(path, sizeof path, "/proc/%d/stat", int(process));
        int file = open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        ssize_t count = read(file, stat, sizeof stat - 1);
        close(file);
        const char* nameEnd = count > 0 ? strrchr(stat, ')') : nullptr;
        char state = 0;
        long processGroup = 0;
        if (nameEnd != nullptr && sscanf(nameEnd + 1, " %c %*d %ld", &state, &processGroup) == 2 &&
            processGroup == group && state != 'Z' && state != 'X') {
            running = true;
            break;
        }
    }
    closedir(processes);
    return running;
}

// The dialog's time is up: its whole process group is asked to end, and after a
// short grace, which is the whole group's, made to.
void endProcessGroup(pid_t child, int complaints, std::string& text) {
    timespec asked;
    clock_gettime(CLOCK_MONOTONIC, &asked);
    kill(-child, SIGTERM);
    waitUntilExited(child, 1, complaints, text);
    while (secondsSince(asked) < 1 && othersOfTheGroupRun(child)) {
        pollfd wait = {complaints, POLLIN, 0};
        poll(&wait, 1, 10);
        collectComplaints(complaints, text);
    }
    kill(-child, SIGKILL);
}

// The child's exit status, once it has ended; false when that cannot be known (a
// caller that ignored SIGCHLD would have had it reaped unseen).
bool reapChild(pid_t child, dialogEnd_t& end) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(child, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != child)
        return false;
    end.exited = WIFEXITED(status);
    end.exitStatus = end.exited ? WEXITSTATUS(status) : -1;
    return true;
}

} // namespace

bool runDialogProgram(std::vector<std::string>& arguments, std::vector<std::string>& environment,
                      double seconds, dialogEnd_t& end) {
    // Taken now: nothing is allocated while the dialog is up.
    end.complaints.reserve(largestComplaints);
    endingSignals_t ending;
    holdEndingSignals(ending);
    pid_t child = -1;
    int complaints = -1;
    if (!startProgram(arguments, environment, ending.formerMask, child, complaints)) {
        restoreEndingSignals(ending);
        return false;
    }
    letEndingSignalsIn(child, ending);
    fcntl(complaints, F_SETFL, O_NONBLOCK);
    if (!waitUntilExited(child, seconds, complaints, end.complaints)) {
        end.timeUp = true;
        endProcessGroup(child, complaints, end.complaints);
    }
    restoreEndingSignals(ending); // before the exited child's id is given back
    bool known = reapChild(child, end);
    close(complaints);
    return known;
}
