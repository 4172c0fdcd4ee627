// Runs the commands given one after another as whole processes, their output sent
// to /dev/null, and prints the time they took together in seconds and the largest
// peak resident memory of any of them in KiB, as the system accounts a finished
// child: for instance "0.001234 1536". A command that cannot be run, or that fails,
// ends it with status 1.
//
// Usage: korvane_bench_measure COMMAND [ARGUMENT...] [';' COMMAND [ARGUMENT...]]...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Runs one command; false when it could not run or did not end with status 0.
bool runOnce(char** argv, long& peakKiB) {
    pid_t child = fork();
    if (child == 0) {
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return false;
#ifdef __APPLE__
    long kib = usage.ru_maxrss / 1024; // bytes there
#else
    long kib = usage.ru_maxrss;
#endif
    peakKiB = kib > peakKiB ? kib : peakKiB;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<std::vector<char*>> commands(1);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], ";") == 0)
            commands.emplace_back();
        else
            commands.back().push_back(argv[i]);
    }
    long peakKiB = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto& command : commands) {
        if (command.empty()) {
            fprintf(stderr,
                    "usage: korvane_bench_measure COMMAND [ARGUMENT...] [';' COMMAND...]\n");
            return 2;
        }
        command.push_back(nullptr);
        if (!runOnce(command.data(), peakKiB)) {
            fprintf(stderr, "korvane_bench_measure: %s failed\n", command[0]);
            return 1;
        }
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    printf("%.6f %ld\n", took.count(), peakKiB);
    return 0;
}
