// A library to preload that holds one call of a program open for a while, so that a
// test can act in the window between two steps of the program: KORVANE_SLOW_CALL
// names the call ("open", or "renameat" of a path that ends as KORVANE_SLOW_PATH
// says, or "prctl"), KORVANE_SLOW_MILLISECONDS how long each such call waits before it is
// made, and KORVANE_SLOW_SIGNAL a file that is made when the wait begins. With
// KORVANE_REFUSED_CALL=opendir, it refuses instead to open the folder that
// KORVANE_SLOW_PATH ends, as where no descriptor is left (EMFILE).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

template <typename call_t> call_t realCall(const char* name) {
    return reinterpret_cast<call_t>(dlsym(RTLD_NEXT, name));
}

using open_f = int (*)(const char*, int, ...);
using openat_f = int (*)(int, const char*, int, ...);
using prctl_f = int (*)(int, ...);
using renameat_f = int (*)(int, const char*, int, const char*);

bool endsAsAsked(const char* path) {
    const char* ending = getenv("KORVANE_SLOW_PATH");
    if (ending == nullptr)
        return true;
    size_t length = strlen(path), endingLength = strlen(ending);
    return length >= endingLength && strcmp(path + length - endingLength, ending) == 0;
}

void waitIfSlow(const char* name, const char* path) {
    const char* slow = getenv("KORVANE_SLOW_CALL");
    if (slow == nullptr || strcmp(slow, name) != 0 || (path != nullptr && !endsAsAsked(path)))
        return;
    if (const char* signal = getenv("KORVANE_SLOW_SIGNAL")) {
        static open_f realOpen = realCall<open_f>("open");
        int made = realOpen(signal, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (made >= 0)
            close(made);
    }
    const char* milliseconds = getenv("KORVANE_SLOW_MILLISECONDS");
    usleep(static_cast<useconds_t>(milliseconds != nullptr ? atol(milliseconds) : 0) * 1000);
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    static open_f real = realCall<open_f>("open");
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    waitIfSlow("open", path);
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    static open_f real = realCall<open_f>("open64");
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    waitIfSlow("open", path);
    return real(path, flags, mode);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static renameat_f real = realCall<renameat_f>("renameat");
    waitIfSlow("renameat", from);
    return real(fromFolder, from, toFolder, to);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    static openat_f real = realCall<openat_f>("openat");
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    waitIfSlow("open", path);
    return real(folder, path, flags, mode);
}

extern "C" DIR* opendir(const char* path) {
    using opendir_f = DIR* (*)(const char*);
    static opendir_f real = realCall<opendir_f>("opendir");
    const char* refused = getenv("KORVANE_REFUSED_CALL");
    if (refused != nullptr && strcmp(refused, "opendir") == 0 && endsAsAsked(path)) {
        errno = EMFILE;
        return nullptr;
    }
    return real(path);
}

extern "C" int prctl(int option, ...) {
    static prctl_f real = realCall<prctl_f>("prctl");
    va_list arguments;
    va_start(arguments, option);
    unsigned long values[4];
    for (unsigned long& value : values)
        value = va_arg(arguments, unsigned long);
    va_end(arguments);
    waitIfSlow("prctl", nullptr);
    return real(option, values[0], values[1], values[2], values[3]);
}
