// Helpers of the tests: a fresh temporary folder per test and a way to run a
// program with an environment built from nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// A new folder under /tmp, removed when the test passes and kept when it fails.
// Its path holds exactly two slashes, so the check tool takes it for a user folder.
class TempFolder {
  public:
    // The suffix, when given, ends the folder's name.
    explicit TempFolder(const std::string& suffix = "");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string at(const std::string& relative) const;
    // Writes the file, making the folders above it.
    void write(const std::string& relative, const std::string& content) const;
    void makeFolder(const std::string& relative) const;
    // Lets every user enter and read the whole folder.
    void openToAll() const;

  private:
    std::string path_;
};

bool pathExists(const std::string& path);
// Every entry below the folder with its kind, mode, size and (for small files)
// content, one a line: two listings differ when anything there has changed. The
// entries (paths below the folder, from its "/" on) that skip takes are left out.
std::string describeTree(const std::string& folder,
                         const std::function<bool(const std::string&)>& skip = nullptr);
std::string readFile(const std::string& path);
// The file's content once it is there, waiting for it up to the time given: a
// program left to run on its own writes it a moment later. Empty when it never came.
std::string readWhenWritten(const std::string& path, int milliseconds);
// The words of a record written with printf '%s\0'.
std::vector<std::string> splitAtZeros(const std::string& record);
// True when every byte of the text is part of a well-formed UTF-8 sequence (no
// overlong form, surrogate or value beyond U+10FFFF).
bool isWellFormedUtf8(const std::string& text);
// True when the text holds a byte a terminal obeys: a C0 control but the tab, DEL,
// or a C1 control written in UTF-8. (A terminal not in UTF-8 mode also obeys a
// lone 0x9B: text from the network is also held to isWellFormedUtf8.)
bool holdsTerminalControls(const std::string& text);
// The bytes of an Apple icon file: its header, then a 16 × 16 picture ("is32",
// its colours in literal runs of 128 bytes) and its mask ("s8mk"). A length of 0
// writes the file's own length into the header; another length, that one.
std::string appleIcon(uint32_t length = 0);
// The output of -h or --help: the help block exactly, then how to use the tool, as
// GNU programs tell it: the synopsis first, the exit status, the manual page, and
// no line wider than 79 columns.
void expectHelpThenUsage(const std::string& out, const std::string& helpBlock,
                         const std::string& tool);
// Writes an executable file.
void writeScript(const std::string& path, const std::string& content);

struct processResult_t {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or 128 plus the signal that ended it
    double seconds = 0;
    // From the program's end until the last program it left behind had ended too
    // (those of its process group and those that left it, such as a dialog).
    double lingeringSeconds = 0;
    long peakKilobytes = 0; // the program's peak resident memory
};

struct runOptions_t {
    std::string argv0;  // the program's first word; the program path when empty
    std::string folder; // the working folder; the caller's when empty
    uid_t user = 0;     // when not 0, the program runs as this user (and its group)
    double timeoutSeconds = 30;
    // When given, standard output goes to this file (made anew) instead of being collected.
    std::string outputFile;
    // Standard output is a pipe whose reader has gone: a closed build log.
    bool outputReaderGone = false;
    // Called with the program's process id (its process group's too) once it runs.
    std::function<void(pid_t)> started;
    // Runs in the child just before the program starts, where only calls that are
    // safe after fork may be made; when it gives false the child ends with 125.
    std::function<bool()> prepareChild;
};

// The environment every case starts from: only a PATH of the system's folders.
std::vector<std::string> cleanEnvironment();

// Runs the program with exactly this environment, standard input from /dev/null,
// and collects both outputs. It runs in a session and process group of its own, and the call
// returns only once every program it left to run on its own has ended too (those
// still there after 10 s are killed, and the case fails).
processResult_t runProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const runOptions_t& options = {});

// True when CI is set: there a case that cannot run here fails instead of skipping.
bool onABuildServer();

// A built manual page, after it was checked as man-db and mandoc read it: no source
// line over 80 bytes, and nothing mandoc warns of (where mandoc is installed; on a
// build server it must be).
std::string readCheckedPage(const std::string& path);

// On macOS the alert and the browser are the desktop's own: a case that would show
// the one or open the other skips there, at its start.
#ifdef __APPLE__
#define SKIP_WHERE_THE_DESKTOP_IS_REAL()                                                           \
    GTEST_SKIP() << "on macOS this case would show a real alert or open a real browser"
#else
#define SKIP_WHERE_THE_DESKTOP_IS_REAL() static_cast<void>(0)
#endif

// The user "nobody", for cases that must not run as root.
constexpr uid_t unprivilegedUser = 65534;
