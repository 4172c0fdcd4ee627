/*
 * Gives the steps a case puts together to prepare a run's child, each giving false when one of its
 * system calls fails. The three that make namespaces go through unshareAsTheCaller; the steps for
 * loopback, name server, binds and root act on whatever namespaces the process is in by then, so
 * they come after. makeRootFolder works beforehand with ordinary file calls, and changeRootTo
 * later walks the same list of folders. Outside Linux, every step for the child just gives false.
 */
#include "Namespaces.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#endif

#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const systemFolders[] = {"usr",   "bin",    "sbin", "lib", "lib32",
                                     "lib64", "libx32", "etc",  "dev", "proc"};

#ifdef __linux__
// folder + "/" + name in the buffer, without allocating.
const char* joinPath(char (&buffer)[PATH_MAX], const char* folder, const char* name) {
    buffer[0] = '\0';
    // The 2 is for the slash and the ending zero: "/tmp/r" and "usr" take 6 + 3 + 2 = 11 bytes.
    if (std::strlen(folder) + std::strlen(name) + 2 > sizeof buffer)
        return nullptr;
    std::strcat(std::strcat(std::strcat(buffer, folder), "/"), name);
    return buffer;
}

// The text goes out in a single write, because the kernel takes an id map only once; a short write
// counts as failure.
bool writeWhole(const char* path, const char* text, size_t size) {
    int file = open(path, O_WRONLY | O_CLOEXEC);
    bool written = file >= 0 && write(file, text, size) == static_cast<ssize_t>(size);
    if (file >= 0)
        close(file);
    return written;
}

// "id id 1" into the map file: inside the new user namespace the id stays the same.
bool mapToItself(const char* mapFile, unsigned id) {
    // Two ids of up to 10 digits, two spaces and the 1 take 23 bytes at most. std::to_chars adds
    // no ending zero, so the length comes from end: id 1000 gives "1000 1000 1", 11 bytes.
    char map[64];
    char* end = std::to_chars(map, map + 20, id).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 20, id).ptr;
    *end++ = ' ';
    *end++ = '1';
    return writeWhole(mapFile, map, end - map);
}

// The caller keeps its user and group ids, so that what it makes there is its own.
bool keepTheIds(uid_t user, gid_t group) {
    // The order matters: without privilege outside the namespace, the kernel refuses the group map
    // until setgroups is denied.
    return mapToItself("/proc/self/uid_map", user) &&
           writeWhole("/proc/self/setgroups", "deny", 4) &&
           mapToItself("/proc/self/gid_map", group);
}

// New namespaces of these kinds; an ordinary user gets them inside a user
// namespace of its own, keeping its ids.
bool unshareAsTheCaller(int namespaces) {
    // Read before unshare: in a new user namespace without a map yet, both calls would give the
    // overflow id instead.
    uid_t user = geteuid();
    gid_t group = getegid();
    if (user == 0)
        return unshare(namespaces) == 0;
    // With both kinds in one call, the kernel makes the user namespace first, and that gives the
    // right to make the others.
    return unshare(CLONE_NEWUSER | namespaces) == 0 && keepTheIds(user, group);
}

#endif

} // namespace

#ifdef __linux__

// A new mount namespace can still pass its mounts on to the one it was copied from; making the
// whole tree private stops that before anything is bound.
bool enterNamespacesOfItsOwn() {
    return unshareAsTheCaller(CLONE_NEWNS | CLONE_NEWNET) &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool enterAMountNamespaceOfItsOwn() {
    return unshareAsTheCaller(CLONE_NEWNS) &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool becomeTheFirstProcessOfAPidNamespace() {
    if (!unshareAsTheCaller(CLONE_NEWPID))
        return false;
    // unshare leaves the caller in its old PID namespace and only its next children enter the new
    // one, hence the fork. Only that child returns true and goes on to the program.
    pid_t first = fork();
    if (first == 0)
        return true;
    int status = 0;
    if (first < 0 || waitpid(first, &status, 0) != first)
        _exit(125);
    // Passes the end on as a shell does: a first process killed by signal 9 gives 128 + 9 = 137.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

bool bringUpLoopback() {
    int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request = {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first, so that setting them again adds IFF_UP and keeps the rest.
    bool up = probe >= 0 && ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(probe, SIOCSIFFLAGS, &request) == 0;
    if (probe >= 0)
        close(probe);
    return up;
}

// Nothing reads the socket, but being bound it keeps questions from being refused at once, so a
// resolver waits until its own timeout.
bool startASilentNameServer() {
    int server = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return server >= 0 && bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool bindOver(const char* source, const char* target) {
    return mount(source, target, nullptr, MS_BIND, nullptr) == 0;
}

bool changeRootTo(const char* folder) {
    for (const char* name : systemFolders) {
        char source[PATH_MAX], target[PATH_MAX];
        struct stat status;
        if (joinPath(target, folder, name) == nullptr || joinPath(source, "", name) == nullptr)
            return false;
        // lstat leaves links alone: a "bin" that points to "usr/bin" resolves inside the new root
        // once usr is bound. Names without a folder there are passed over.
        if (lstat(target, &status) == 0 && S_ISDIR(status.st_mode) &&
            mount(source, target, nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return false;
    }
    // chroot does not move the working folder, which would stay outside the new root without the
    // chdir.
    return chroot(folder) == 0 && chdir("/") == 0;
}

#else

bool enterNamespacesOfItsOwn() { return false; }
bool enterAMountNamespaceOfItsOwn() { return false; }
bool becomeTheFirstProcessOfAPidNamespace() { return false; }
bool bringUpLoopback() { return false; }
bool startASilentNameServer() { return false; }
bool bindOver(const char*, const char*) { return false; }
bool changeRootTo(const char*) { return false; }

#endif

void makeRootFolder(const std::string& folder) {
    for (const char* name : systemFolders) {
        fs::path source = fs::path("/") / name;
        fs::path target = fs::path(folder) / name;
        // Errors are dropped on purpose of the loop going on: a name the machine lacks gets no
        // place, and one already made stays.
        std::error_code error;
        auto status = fs::symlink_status(source, error);
        if (fs::is_symlink(status))
            fs::create_symlink(fs::read_symlink(source, error), target, error);
        else if (fs::is_directory(status))
            fs::create_directory(target, error);
    }
}

// A trial run: /bin/true ends with 0 only if prepare gave true and the program can still be found
// under the root it left.
bool childCanBePrepared(const std::function<bool()>& prepare) {
    runOptions_t options;
    options.prepareChild = prepare;
    return runProgram("/bin/true", {}, {}, options).status == 0;
}
