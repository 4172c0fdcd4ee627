/*
 * Gives tests temporary folders, file and tree readers, a program runner and checks of text and
 * help output. A test lays out its files through a TempFolder, starts a program with runProgram,
 * then looks at the returned result or at the files left behind. runProgram forks a child that
 * startChild sets up, drains its two output pipes, takes its exit status and last waits for the
 * rest of its session. That order matters, because the last step reaps any child of that session
 * it finds.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& suffix) {
    char pattern[] = "/tmp/korvane-XXXXXX";
    // mkdtemp rewrites the six X's in place and wants them last in the name, so a suffix can only
    // be added by renaming the folder afterwards.
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        // path_ stays empty here, which tells the destructor that there is nothing to remove.
        return;
    }
    path_ = pattern + suffix;
    if (!suffix.empty() && rename(pattern, path_.c_str()) != 0)
        ADD_FAILURE() << "cannot name a temporary folder " << path_;
}

TempFolder::~TempFolder() {
    if (path_.empty())
        return;
    if (::testing::Test::HasFailure()) {
        fprintf(stderr, "kept for a look: %s\n", path_.c_str());
        return;
    }
    std::error_code ignored;
    // A folder is visited before the iterator descends into it, so the owner's rights come back in
    // time for one a test had locked. Links are passed over because fs::permissions would follow
    // them and change their targets.
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempFolder::at(const std::string& relative) const { return path_ + "/" + relative; }

void TempFolder::write(const std::string& relative, const std::string& content) const {
    fs::path file = at(relative);
    fs::create_directories(file.parent_path());
    // The unnamed stream closes at the end of this statement, so the content is on file before a
    // program is started to read it.
    std::ofstream(file, std::ios::binary) << content;
}

void TempFolder::makeFolder(const std::string& relative) const {
    fs::create_directories(at(relative));
}

void TempFolder::openToAll() const {
    // mkdtemp makes the folder 0700, and the loop below visits only what is inside it. Folders
    // there get exactly 0755, while files only gain read bits, so a script of 0700 becomes 0744
    // and stays executable.
    chmod(path_.c_str(), 0755);
    for (auto& entry : fs::recursive_directory_iterator(path_))
        if (!entry.is_symlink())
            fs::permissions(entry.path(),
                            entry.is_directory() ? fs::perms(0755)
                                                 : fs::perms::others_read | fs::perms::group_read,
                            entry.is_directory() ? fs::perm_options::replace
                                                 : fs::perm_options::add);
}

bool pathExists(const std::string& path) {
    struct stat status;
    // lstat looks at the link itself, so a dangling link counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

std::string describeTree(const std::string& folder,
                         const std::function<bool(const std::string&)>& skip) {
    std::vector<std::string> lines;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::end(it);
         it.increment(ignored)) {
        struct stat status;
        std::string path = it->path().string();
        // Skipping a folder leaves out its own line only: the walk still enters it, and skip is
        // asked again for each entry below. An entry that vanished meanwhile is left out too.
        if (lstat(path.c_str(), &status) != 0 || (skip && skip(path.substr(folder.size()))))
            continue;
        // The mode is the whole st_mode in decimal, file type included: a regular file of 0644
        // shows as 33188.
        std::string line = path.substr(folder.size()) + " mode " + std::to_string(status.st_mode);
        if (S_ISLNK(status.st_mode))
            line += " -> " + fs::read_symlink(path, ignored).string();
        else if (S_ISREG(status.st_mode))
            line += " size " + std::to_string(status.st_size) +
                    (status.st_size <= 4096 ? " " + readFile(path) : "");
        lines.push_back(line);
    }
    // Directory order is not fixed, so only sorted listings can be compared.
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const auto& line : lines)
        listing += line + "\n";
    return listing;
}

// A file that is missing or cannot be opened gives an empty string, just as an empty file does;
// callers that care must ask pathExists.
std::string readFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

std::string readWhenWritten(const std::string& path, int milliseconds) {
    // Only the 10 ms sleeps are counted, not the clock, so a busy machine may wait somewhat longer
    // than asked.
    for (int waited = 0; waited < milliseconds && !pathExists(path); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // for the writer to finish
    return readFile(path);
}

std::vector<std::string> splitAtZeros(const std::string& record) {
    std::vector<std::string> words;
    size_t start = 0;
    // Each zero ends a word, so empty words are kept and anything after the last zero is dropped:
    // "a\0\0b" gives "a" and "".
    for (size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(record.substr(start, end - start));
    return words;
}

void writeScript(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), 0755);
}

bool onABuildServer() {
    const char* ci = getenv("CI");
    return ci != nullptr && *ci != '\0';
}

std::string readCheckedPage(const std::string& path) {
    std::string page = readFile(path);
    EXPECT_FALSE(page.empty()) << path;
    size_t lineStart = 0;
    for (size_t end; (end = page.find('\n', lineStart)) != std::string::npos; lineStart = end + 1)
        EXPECT_LE(end - lineStart, 80u) << path << ": " << page.substr(lineStart, end - lineStart);
    const char* mandoc = "/usr/bin/mandoc";
    if (access(mandoc, X_OK) == 0) {
        auto lint = runProgram(mandoc, {"-T", "lint", "-W", "warning", path}, cleanEnvironment());
        EXPECT_EQ(lint.out + lint.err, "") << path;
        EXPECT_EQ(lint.status, 0) << path;
    } else {
        EXPECT_FALSE(onABuildServer()) << "missing on this build server: mandoc";
    }
    return page;
}

std::vector<std::string> cleanEnvironment() { return {"PATH=/usr/local/bin:/usr/bin:/bin"}; }

namespace {

// The pointers lead into the strings' own buffers, so the words must outlive them and stay
// unchanged until execve. The closing null is how execve finds the end.
std::vector<char*> pointersOf(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Runs in the forked child, where only calls that are safe after fork may be made.
[[noreturn]] void startChild(const char* program, char* const* argv, char* const* envp,
                             const runOptions_t& options, int out, int err) {
    // The child's id thereby becomes the id of its session and group, which runProgram counts on
    // in kill(-child) and waitForTheRest(child).
    setsid(); // a session of its own holds whatever the run starts, in any process group
    int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    if (!options.outputFile.empty())
        out = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int unread[2];
    // With its only reader closed, a write to this pipe raises SIGPIPE or fails with EPIPE. Coming
    // after outputFile, this option wins when both are set.
    if (options.outputReaderGone && pipe(unread) == 0) {
        close(unread[0]);
        out = unread[1];
    }
    // dup2 leaves the copies without the close-on-exec flag, so streams 1 and 2 survive execve
    // while the pipe ends they came from close.
    dup2(out, 1);
    dup2(err, 2);
    if (!options.folder.empty() && chdir(options.folder.c_str()) != 0)
        _exit(126);
    // The group goes first, since after setuid the process no longer has the right to change it.
    if (options.user != 0 && (setgid(options.user) != 0 || setuid(options.user) != 0))
        _exit(126);
    if (options.prepareChild && !options.prepareChild())
        _exit(125);
    // execve returns only on failure. _exit then ends the child without running the exit handlers
    // or flushing the stream buffers it copied from the test program.
    execve(program, argv, envp);
    _exit(127);
}

// Reads both pipes to their ends; false when the time ran out first.
bool drain(int out, int err, processResult_t& result, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
    // Both pipes are watched at once: reading one to its end first could leave the program stuck
    // on a full second pipe. A pipe ends only when its last writer has closed it, background
    // programs included.
    pollfd pipes[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(pipes, 2, static_cast<int>(left.count())) <= 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN, because a closed pipe may report only POLLHUP;
            // the read then gives 0.
            if (pipes[i].fd < 0 || pipes[i].revents == 0)
                continue;
            char buffer[65536];
            ssize_t count = read(pipes[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, count);
            } else {
                // poll passes over negative descriptors, so the finished pipe no longer wakes it.
                pipes[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

// Programs the child left to run on its own stay in its session; this
// process adopts them when their parents end, so they can be waited for here.
// Both ends close on exec: the child takes its ends as its streams.
bool openPipe(int (&ends)[2]) {
    if (pipe(ends) != 0)
        return false;
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
}

void adoptOrphans() {
#ifdef __linux__
    // The static makes this one call for the whole process, as the setting lasts until it ends.
    static const bool adopting = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)adopting;
#endif
}

// The processes of the session that have not ended (zombies count as ended). Those
// that were this process's children or were adopted by it are reaped on the way.
std::vector<pid_t> livingProcessesOfSession(pid_t session) {
    std::vector<pid_t> living;
    std::error_code ignored;
    for (auto& entry : fs::directory_iterator("/proc", ignored)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ended since the listing gives an empty text, which the missing
        // parenthesis below sorts out.
        std::string stat = readFile("/proc/" + name + "/stat");
        size_t end = stat.rfind(')'); // the name in parentheses may hold anything
        char state = 0;
        int parent = 0, group = 0, sessionOf = 0;
        if (end == std::string::npos ||
            sscanf(stat.c_str() + end + 1, " %c %d %d %d", &state, &parent, &group, &sessionOf) !=
                4 ||
            sessionOf != session)
            continue;
        pid_t process = std::stoi(name);
        int status;
        // WNOHANG gives 0 for a child still running, which then goes on to be counted. The program
        // itself must have been waited for already, or its status would be lost here.
        if (parent == getpid() && waitpid(process, &status, WNOHANG) == process)
            continue;
        if (state != 'Z')
            living.push_back(process);
    }
    return living;
}

// Waits until every process of the run's session has ended, those that left its
// process group too; false when the time ran out and the rest were killed.
bool waitForTheRest(pid_t session, double seconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
        std::vector<pid_t> living = livingProcessesOfSession(session);
        if (living.empty())
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            // All are killed before any is waited for. For a process that is not our child,
            // waitpid fails at once instead of blocking.
            for (pid_t process : living)
                kill(process, SIGKILL);
            for (pid_t process : living)
                waitpid(process, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

processResult_t runProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const runOptions_t& options) {
    std::vector<std::string> words{options.argv0.empty() ? program : options.argv0};
    words.insert(words.end(), arguments.begin(), arguments.end());
    int out[2], err[2];
    processResult_t result;
    if (!openPipe(out) || !openPipe(err)) {
        ADD_FAILURE() << "no pipe";
        return result;
    }
    std::vector<std::string> variables = environment;
    std::vector<char*> argv = pointersOf(words);
    std::vector<char*> envp = pointersOf(variables);
    adoptOrphans();
    auto start = std::chrono::steady_clock::now();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0)
        startChild(program.c_str(), argv.data(), envp.data(), options, out[1], err[1]);
    if (options.started)
        options.started(child);
    // As long as this process held a write end, drain would never see the pipe end.
    close(out[1]);
    close(err[1]);
    bool finished = drain(out[0], err[0], result, options.timeoutSeconds);
    if (!finished) {
        // The negative id reaches the whole process group. Without this, wait4 below could block
        // for as long as the program hangs.
        kill(-child, SIGKILL);
        ADD_FAILURE() << program << " did not end within " << options.timeoutSeconds << " s";
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    rusage usage = {};
    // wait4 gives the resource usage along with the status, and has to come before waitForTheRest,
    // which reaps children too.
    wait4(child, &status, 0, &usage);
    auto end = std::chrono::steady_clock::now();
    result.seconds = std::chrono::duration<double>(end - start).count();
    result.peakKilobytes = usage.ru_maxrss;
    if (!waitForTheRest(child, 10))
        ADD_FAILURE() << program << " left programs running 10 s after it ended";
    result.lingeringSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - end).count();
    // An exit with 3 gives 3, an end by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool isWellFormedUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        size_t length = lead < 0x80         ? 1
                        : (lead >> 5) == 6  ? 2
                        : (lead >> 4) == 14 ? 3
                        : (lead >> 3) == 30 ? 4
                                            : 0;
        if (length == 0 || at + length > text.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
        // E2 80 A2 the value goes from 0x2 to 0x80 to 0x2022.
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[at + k]);
            if ((next >> 6) != 2)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Indexed by length, the least value that needs so many bytes: C0 80 decodes to 0, below
        // 0x80, and is refused as overlong.
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

bool holdsTerminalControls(const std::string& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        // C2 80 to C2 9F are the C1 controls, while C2 A0, a no-break space, passes. A line feed
        // counts as a control here.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F ||
            (byte == 0xC2 && at + 1 < text.size() && (text[at + 1] & 0xE0) == 0x80))
            return true;
    }
    return false;
}

std::string appleIcon(uint32_t length) {
    std::string colours;
    // Six runs of 128 make 768 bytes, three for each of the 256 pixels; 0x7F leads each run.
    for (int run = 0; run < 6; ++run)
        colours += char(0x7F) + std::string(128, char(0x40 + run * 16));
    auto element = [](const std::string& type, const std::string& data) {
        // The size counts the element's own 8-byte header and is written high byte first: 774
        // bytes of colours give 782.
        uint32_t size = uint32_t(data.size() + 8);
        return type + char(size >> 24) + char(size >> 16) + char(size >> 8) + char(size) + data;
    };
    std::string body = element("is32", colours) + element("s8mk", std::string(256, char(0xFF)));
    uint32_t size = length != 0 ? length : uint32_t(body.size() + 8);
    return "icns" + std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} +
           body;
}

void expectHelpThenUsage(const std::string& out, const std::string& helpBlock,
                         const std::string& tool) {
    // Stopping here matters, since substr below would throw if the output were shorter than the
    // help block.
    ASSERT_EQ(out.compare(0, helpBlock.size(), helpBlock), 0) << out;
    std::string usage = out.substr(helpBlock.size());
    EXPECT_EQ(usage.compare(0, 7 + tool.size(), "Usage: " + tool), 0) << usage;
    // The whitespace after the name keeps a longer name that merely begins with the tool's from
    // passing.
    EXPECT_TRUE(usage.size() > 7 + tool.size() && isspace(usage[7 + tool.size()])) << usage;
    EXPECT_NE(usage.find("\nExit status: "), std::string::npos) << usage;
    EXPECT_NE(usage.find("\nFull documentation: man " + tool + "\n"), std::string::npos) << usage;
    for (size_t start = 0; start < usage.size();) {
        size_t end = usage.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "an unfinished last line";
        size_t columns = 0;
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
        // letter takes one column.
        for (size_t at = start; at < end; ++at)
            columns += (static_cast<unsigned char>(usage[at]) & 0xC0) != 0x80;
        EXPECT_LE(columns, 79u) << usage.substr(start, end - start);
        start = end + 1;
    }
}
