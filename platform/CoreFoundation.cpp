// Our stand-in for the CoreFoundation calls of the first-build dialog, on systems
// that lack them. String and URL objects hold their bytes; the alert is zenity's
// question dialog.
#include "CoreFoundation.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

const CFAllocatorRef kCFAllocatorDefault = nullptr;

namespace {

// Every object of this layer, whatever reference type it is handed out as.
struct cfObject_t {
    std::string bytes;
};

const cfObject_t* asObject(const void* reference) {
    return static_cast<const cfObject_t*>(reference);
}

std::string bytesOf(const void* reference) { return reference ? asObject(reference)->bytes : ""; }

bool copyOut(const std::string& bytes, char* buffer, CFIndex size) {
    if (buffer == nullptr || size <= 0 || bytes.size() >= static_cast<size_t>(size))
        return false;
    memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = text[i];
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

// The text as zenity shows it literally. zenity undoes C escapes in its text
// ("\046" gives "&") before it reads the text's markup: each backslash is escaped
// for the first, the markup's own characters for the second.
std::string escapeForZenityText(const std::string& text) {
    std::string escaped;
    for (char byte : text) {
        switch (byte) {
        case '\\': escaped += "\\\\"; break;
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += byte;
        }
    }
    return escaped;
}

bool hasDisplay() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// An icon is read by the dialog program: a FIFO would block it, a device or a huge
// file would flood it.
bool isIconFile(const std::string& path) {
    const off_t largestIcon = 16 * 1024 * 1024;
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_size <= largestIcon;
}

std::vector<std::string> zenityArguments(CFTimeInterval timeout, CFURLRef iconURL,
                                         CFStringRef header, CFStringRef message,
                                         CFStringRef defaultButton, CFStringRef alternateButton) {
    // The header leads the text too, as the alert shows it: not every desktop draws
    // the title bar.
    std::vector<std::string> arguments = {
        "zenity",
        "--question",
        "--title=" + bytesOf(header),
        "--text=<b>" + escapeForZenityText(bytesOf(header)) + "</b>\n\n" +
            escapeForZenityText(bytesOf(message)),
        "--ok-label=" + bytesOf(defaultButton),
        "--cancel-label=" + bytesOf(alternateButton),
    };
    if (timeout > 0)
        arguments.push_back("--timeout=" + std::to_string(static_cast<long>(std::ceil(timeout))));
    std::string icon = bytesOf(iconURL);
    if (isIconFile(icon))
        arguments.push_back("--window-icon=" + icon);
    return arguments;
}

bool isUtf8Locale(const char* name) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
    if (locale == nullptr)
        return false;
    bool utf8 = strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

// The dialog's texts are UTF-8, and zenity refuses them in any other character
// locale: without a UTF-8 one in the environment, it gets C.UTF-8.
std::vector<std::string> zenityEnvironment() {
    std::vector<std::string> variables;
    bool keepLocale = isUtf8Locale("");
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (keepLocale || strncmp(*variable, "LC_ALL=", 7) != 0)
            variables.push_back(*variable);
    if (!keepLocale)
        variables.push_back("LC_ALL=C.UTF-8");
    return variables;
}

std::vector<char*> pointersOf(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The signals that end a build: Ctrl-C, an IDE's Stop, a closed terminal.
const int cancellingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The process group of the dialog on screen, 0 when none is.
volatile sig_atomic_t shownDialog = 0;

// A cancelled build takes its dialog with it, opens no browser, and ends as the
// signal ends a program, so that make sees an interrupted command.
void endWithTheDialog(int signal) {
    if (shownDialog > 0)
        kill(-shownDialog, SIGKILL);
    raise(signal); // the default action again, once this handler returns
}

const int cancellingSignalCount = sizeof cancellingSignals / sizeof cancellingSignals[0];

struct cancelling_t {
    sigset_t signals;
    sigset_t formerMask;
    struct sigaction formerActions[cancellingSignalCount];
};

// From here on a cancelling signal waits until the dialog's group is known. One
// that the caller ignores (a build's job in the background) stays ignored.
void holdCancellingSignals(cancelling_t& cancelling) {
    sigemptyset(&cancelling.signals);
    struct sigaction action = {};
    action.sa_handler = endWithTheDialog;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int k = 0; k < cancellingSignalCount; ++k) {
        sigaddset(&cancelling.signals, cancellingSignals[k]);
        sigaction(cancellingSignals[k], nullptr, &cancelling.formerActions[k]);
        if (cancelling.formerActions[k].sa_handler != SIG_IGN)
            sigaction(cancellingSignals[k], &action, nullptr);
    }
    sigprocmask(SIG_BLOCK, &cancelling.signals, &cancelling.formerMask);
}

void letCancellingSignalsIn(pid_t dialog, const cancelling_t& cancelling) {
    shownDialog = dialog;
    sigprocmask(SIG_SETMASK, &cancelling.formerMask, nullptr);
}

void restoreCancellingSignals(const cancelling_t& cancelling) {
    sigprocmask(SIG_BLOCK, &cancelling.signals, nullptr);
    shownDialog = 0;
    for (int k = 0; k < cancellingSignalCount; ++k)
        sigaction(cancellingSignals[k], &cancelling.formerActions[k], nullptr);
    sigprocmask(SIG_SETMASK, &cancelling.formerMask, nullptr);
}

// Starts the program found on PATH in a process group of its own, input from and
// output to /dev/null, its complaints into the pipe: nothing of it reaches the
// caller's streams. It starts with the signal mask given.
bool startProgram(std::vector<std::string>& arguments, std::vector<std::string>& environment,
                  const sigset_t& mask, pid_t& child, int& complaints) {
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return false;
    std::vector<char*> argv = pointersOf(arguments);
    std::vector<char*> envp = pointersOf(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &mask);
    bool started =
        posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    if (!started)
        close(errors[0]);
    complaints = errors[0];
    return started;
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

bool hasExited(pid_t child) {
    siginfo_t info = {};
    return waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child;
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
        if (seconds > 0 && secondsSince(start) >= seconds)
            return false;
    }
}

// The dialog's time is up: its whole process group is asked to end, and after a
// short grace made to.
void endProcessGroup(pid_t child, int complaints, std::string& text) {
    kill(-child, SIGTERM);
    waitUntilExited(child, 1, complaints, text);
    kill(-child, SIGKILL);
}

// How the dialog program ended: closed by the user or by itself (its exit status),
// or ended by us when its time was up.
struct dialogEnd_t {
    bool exited = false;
    int exitStatus = -1;
    bool timeUp = false;
    std::string complaints;
};

bool runDialogProgram(std::vector<std::string>& arguments, double seconds, dialogEnd_t& end) {
    std::vector<std::string> environment = zenityEnvironment();
    // Taken now: nothing is allocated while the dialog is up.
    end.complaints.reserve(largestComplaints);
    cancelling_t cancelling;
    holdCancellingSignals(cancelling);
    pid_t child;
    int complaints;
    if (!startProgram(arguments, environment, cancelling.formerMask, child, complaints)) {
        restoreCancellingSignals(cancelling);
        return false;
    }
    letCancellingSignalsIn(child, cancelling);
    fcntl(complaints, F_SETFL, O_NONBLOCK);
    if (!waitUntilExited(child, seconds, complaints, end.complaints)) {
        end.timeUp = true;
        endProcessGroup(child, complaints, end.complaints);
    }
    restoreCancellingSignals(cancelling); // before the exited child's id is given back
    int status = 0;
    waitpid(child, &status, 0);
    close(complaints);
    end.exited = WIFEXITED(status);
    end.exitStatus = end.exited ? WEXITSTATUS(status) : -1;
    return true;
}

// zenity's exit status as a response; false when the dialog was never shown
// (no display to open, texts refused, zenity broken).
bool readResponse(const dialogEnd_t& end, CFOptionFlags& response) {
    if (end.timeUp) {
        response = kCFUserNotificationCancelResponse;
        return true;
    }
    if (!end.exited)
        return false;
    switch (end.exitStatus) {
    case 0: response = kCFUserNotificationDefaultResponse; return true;
    case 1:
        response = kCFUserNotificationAlternateResponse;
        return end.complaints.find("cannot open display") == std::string::npos;
    case 5: response = kCFUserNotificationCancelResponse; return true;
    default: return false;
    }
}

} // namespace

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex count,
                                    CFStringEncoding encoding, Boolean) {
    std::string text(reinterpret_cast<const char*>(bytes), count > 0 ? count : 0);
    if (encoding != kCFStringEncodingUTF8 || !isValidUtf8(text))
        return nullptr;
    return reinterpret_cast<CFStringRef>(new cfObject_t{text});
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding) {
    return string != nullptr && copyOut(bytesOf(string), buffer, size);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle, Boolean) {
    if (path == nullptr)
        return nullptr;
    return reinterpret_cast<CFURLRef>(new cfObject_t{bytesOf(path)});
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex size) {
    return url != nullptr && copyOut(bytesOf(url), reinterpret_cast<char*>(buffer), size);
}

SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags, CFURLRef iconURL,
                                      CFURLRef, CFURLRef, CFStringRef header, CFStringRef message,
                                      CFStringRef defaultButton, CFStringRef alternateButton,
                                      CFStringRef, CFOptionFlags* response) {
    if (!hasDisplay())
        return -1;
    std::vector<std::string> arguments =
        zenityArguments(timeout, iconURL, header, message, defaultButton, alternateButton);
    dialogEnd_t end;
    CFOptionFlags answer;
    if (!runDialogProgram(arguments, timeout > 0 ? timeout : 0, end) || !readResponse(end, answer))
        return -1;
    if (response != nullptr)
        *response = answer;
    return 0;
}

void CFRelease(CFTypeRef object) { delete asObject(object); }
