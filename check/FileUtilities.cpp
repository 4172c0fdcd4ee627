#include "FileUtilities.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char trimSet[] = " \"\n\r\t";

} // namespace

std::string cleanString(std::string value) {
    size_t front = value.find_first_not_of(trimSet);
    if (front == std::string::npos)
        return "";
    size_t back = value.find_last_not_of(trimSet);
    return value.substr(front, back - front + 1);
}

bool existFolder(std::string path) {
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return false;
    closedir(folder);
    return true;
}

bool existFile(std::string path) {
    // Only a regular file is opened at all: a FIFO or a device could block or act.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    close(descriptor);
    return regular;
}

bool resolvesToTheRoot(std::string path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr && std::string(resolved) == "/";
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

std::string runShellCommand(std::string command) {
    fflush(stdout);
    FILE* pipe = popen(("exec </dev/null; " + command).c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string lastLine = readLastLine(pipe);
    pclose(pipe);
    return lastLine;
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
