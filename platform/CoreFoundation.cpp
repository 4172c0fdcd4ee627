// Our stand-in for the CoreFoundation calls of the first-build dialog, on systems
// that lack them. String and URL objects hold their bytes; the alert is zenity's
// question dialog.
#include "CoreFoundation.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

bool hasDisplay() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::vector<std::string> zenityArguments(CFTimeInterval timeout, CFURLRef iconURL,
                                         CFStringRef header, CFStringRef message,
                                         CFStringRef defaultButton, CFStringRef alternateButton) {
    std::vector<std::string> arguments = {
        "zenity",
        "--question",
        "--no-markup",
        "--title=" + bytesOf(header),
        "--text=" + bytesOf(message),
        "--ok-label=" + bytesOf(defaultButton),
        "--cancel-label=" + bytesOf(alternateButton),
    };
    if (timeout > 0)
        arguments.push_back("--timeout=" + std::to_string(static_cast<long>(std::ceil(timeout))));
    struct stat status;
    std::string icon = bytesOf(iconURL);
    if (!icon.empty() && stat(icon.c_str(), &status) == 0)
        arguments.push_back("--window-icon=" + icon);
    return arguments;
}

// Starts the program found on PATH with input from and output to /dev/null.
bool startProgram(std::vector<std::string>& arguments, pid_t& child) {
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Waits for the child; one that outlives the deadline (seconds, 0: none) is ended.
bool waitForExit(pid_t child, double deadline, int& exitStatus) {
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status;
        pid_t ended = waitpid(child, &status, deadline > 0 ? WNOHANG : 0);
        if (ended == child) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return WIFEXITED(status);
        }
        if (ended < 0)
            return false;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec + (now.tv_nsec - start.tv_nsec) / 1e9 > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        usleep(10000);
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
    pid_t child;
    int exitStatus;
    // A dialog that overstays its own time-out is no answer.
    if (!startProgram(arguments, child) ||
        !waitForExit(child, timeout > 0 ? timeout + 2 : 0, exitStatus))
        return -1;
    CFOptionFlags answer;
    switch (exitStatus) {
    case 0: answer = kCFUserNotificationDefaultResponse; break;
    case 1: answer = kCFUserNotificationAlternateResponse; break;
    case 5: answer = kCFUserNotificationCancelResponse; break;
    default: return -1;
    }
    if (response != nullptr)
        *response = answer;
    return 0;
}

void CFRelease(CFTypeRef object) { delete asObject(object); }
