/* The least that a stopwatch keeping its mark in a time file can do, for the
 * stopwatch's benchmark to compare with: "korvane_bench_time_file FOLDER" writes a
 * mark into FOLDER/_chrono, made when missing; "korvane_bench_time_file FOLDER -ms"
 * reads the file and removes it. No check, no answer, no clock: only the calls
 * that every start and readout through such a file makes. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc < 2)
        return 2;
    int folder = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char mark[] = "1798146066770";
    char line[64];
    int file;
    if (argc == 2) {
        file = openat(folder, "_chrono", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file < 0 || write(file, mark, sizeof mark - 1) != sizeof mark - 1)
            return 1;
        return close(file) == 0 ? 0 : 1;
    }
    file = openat(folder, "_chrono", O_RDONLY | O_CLOEXEC);
    if (file < 0 || read(file, line, sizeof line) < 0)
        return 1;
    close(file);
    return unlinkat(folder, "_chrono", 0) == 0 ? 0 : 1;
}
