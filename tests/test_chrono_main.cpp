/*
 * Checks the parts of a stopwatch that keeps its start time on disk. readClock and toMilliseconds
 * give a time in milliseconds, writeMarkFile stores it in a file named _chrono, takeMarkFile reads
 * and deletes it, and formatAnswer prints the difference to the present. getToolFolder and
 * openUserMarkFolder choose folders, the latter from a list of places tried in order. Small
 * wrappers turn the buffers and descriptors of these functions into strings and booleans for the
 * tables.
 */
#include "Namespaces.h"
#include "TestSupport.h"
#include "main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const int64_t someMark = 1797906883182;

// Copies the text out before the buffer goes out of scope. formatAnswer has to end it with a NUL
// in each state, isStart included, whose answer is empty.
std::string answerOf(chronoState_e state, int64_t now, int64_t mark) {
    char answer[answerRoom];
    formatAnswer(state, now, mark, answer);
    return answer;
}

std::string toolFolderOf(const std::string& firstWord, const char* searchPath) {
    char folder[pathRoom];
    return getToolFolder(firstWord.c_str(), searchPath, folder) ? folder : "<none>";
}

// Passes the length along, so a NUL inside the line reaches readMark instead of ending the line
// early.
bool readMarkOf(const std::string& line, int64_t& mark) {
    return readMark(line.data(), line.size(), mark);
}

// The wrapper closes the folder's descriptor itself, so writeMarkFile must leave it open. A folder
// that cannot be opened counts as not written.
bool writeMarkIn(const std::string& folder, int64_t mark) {
    int descriptor = openMarkFolder(folder.c_str());
    bool written = descriptor >= 0 && writeMarkFile(descriptor, mark);
    if (descriptor >= 0)
        close(descriptor);
    return written;
}

// False stands both for a folder that cannot be opened and for one without a usable mark; held is
// not passed on.
bool takeMarkIn(const std::string& folder, int64_t& mark) {
    int descriptor = openMarkFolder(folder.c_str());
    bool held = false;
    bool taken = descriptor >= 0 && takeMarkFile(descriptor, mark, held);
    if (descriptor >= 0)
        close(descriptor);
    return taken;
}

// The path of the folder that openUserMarkFolder opened, or "" when it opened none;
// the descriptor is closed.
std::string userMarkFolder(const userPlaces_t& places, bool make) {
    int descriptor = openUserMarkFolder(places, make);
    if (descriptor < 0)
        return "";
    char path[pathRoom] = {};
    // The kernel shows an open descriptor's path as a link here, so it must be read before close.
    // readlink adds no NUL, hence the use of the length.
    std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    close(descriptor);
    return length > 0 ? std::string(path, length) : "<unknown>";
}

std::string testProgramFolder() {
    char path[4096] = {};
    readlink("/proc/self/exe", path, sizeof path - 1);
    std::string program = path;
    return program.substr(0, program.rfind('/') + 1);
}

} // namespace

// 1250 ms is exactly 1.25 as a double, and the tie goes to the even digit, 1.2; 1251 is past the
// tie and gives 1.3.
TEST(formatAnswer, printsTheElapsedTimeAsPrintfRoundsIt) {
    struct {
        chronoState_e state;
        int64_t elapsed;
        std::string expected;
    } cases[] = {
        {isSeconds, 1250, "1.2 s\n"},
        {isSeconds, 1251, "1.3 s\n"},
        {isSeconds, 49, "0.0 s\n"},
        {isSeconds, -1500, "-1.5 s\n"},
        {isSeconds, 0, "0.0 s\n"},
        {isSeconds, 3600000, "3600.0 s\n"},
        {isMilliseconds, 1250, "1250 ms\n"},
        {isMilliseconds, 1251, "1251 ms\n"},
        {isMilliseconds, 49, "49 ms\n"},
        {isMilliseconds, -1500, "-1500 ms\n"},
        {isStart, 1250, ""},
        {isUnknownParameter, 1250, "!ERROR\t Unknown parameter\n"},
        {isNotStarted, 1250, "!ERROR\t chrono not started\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answerOf(c.state, someMark + c.elapsed, someMark), c.expected) << c.elapsed;
}

// The seconds are written without printf, and read exactly as printf writes them.
TEST(formatAnswer, writesTheSecondsAsPrintfWould) {
    // printf rounds the double, not the decimal number. 1150 / 1000 is stored slightly below 1.15
    // and prints 1.1, although a tie to even would give 1.2. A small negative keeps its sign: -49
    // prints -0.0.
    auto printfWrites = [](int64_t milliseconds) {
        char line[64];
        snprintf(line, sizeof line, "%.1f s\n", static_cast<double>(milliseconds) / 1000);
        return std::string(line);
    };
    std::vector<int64_t> elapsed;
    for (int64_t milliseconds = -300000; milliseconds <= 300000; ++milliseconds)
        elapsed.push_back(milliseconds);
    // Ties and their neighbours far out, where a double's steps grow, and the limits.
    for (int64_t scale = 1000000; scale < INT64_MAX / 100; scale *= 7)
        for (int64_t near = -101; near <= 101; ++near)
            for (int64_t sign : {1, -1})
                elapsed.push_back(sign * (scale / 100 * 100 + 50 + near));
    // INT64_MIN + 1 is the lowest value whose negation still fits. Beyond 2^53 a double cannot
    // hold every whole number, so the conversion to double may round before the division does.
    for (int64_t limit : {INT64_MAX, INT64_MIN + 1, (int64_t(1) << 50) - 50, int64_t(1) << 50,
                          -(int64_t(1) << 50), (int64_t(1) << 53) + 50})
        elapsed.push_back(limit);
    for (int64_t milliseconds : elapsed)
        ASSERT_EQ(answerOf(isSeconds, milliseconds, 0), printfWrites(milliseconds))
            << milliseconds << " ms";
}

// With a mark of INT64_MIN the difference is someMark + 2^63, which int64_t cannot hold, so the
// answer is the one for no start instead of an overflowed number.
TEST(formatAnswer, aDifferenceBeyondSixtyFourBitsIsNoMark) {
    EXPECT_EQ(answerOf(isMilliseconds, someMark, INT64_MIN), "!ERROR\t chrono not started\n");
    EXPECT_EQ(answerOf(isSeconds, -someMark, INT64_MAX), "!ERROR\t chrono not started\n");
}

// A null pointer means that no argument was given, and that is a start. Words compare whole and
// with case, so neither -S nor -sx is taken for -s.
TEST(classifyArgument, onlyExactWordsAreReadouts) {
    struct {
        const char* argument;
        chronoState_e expected;
    } cases[] = {
        {nullptr, isStart},          {"-s", isSeconds},           {"-ms", isMilliseconds},
        {"", isUnknownParameter},    {"-s ", isUnknownParameter}, {"-S", isUnknownParameter},
        {"-sx", isUnknownParameter}, {"s", isUnknownParameter},   {"-m", isUnknownParameter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyArgument(c.argument), c.expected) << (c.argument ? c.argument : "none");
}

// At most nineteen digits may follow an optional minus, as many as INT64_MAX has: the row with
// nineteen digits gives 1, the one with twenty fails although its value is 1 as well. Within
// nineteen digits the value is still checked, and the negative side reaches one further, to
// INT64_MIN.
TEST(readMark, takesOnlyTheNumberThatAStartWrites) {
    struct {
        std::string line;
        bool valid;
        int64_t mark;
    } cases[] = {
        {"1797906883182", true, 1797906883182},
        {"0", true, 0},
        {"-1500", true, -1500},
        {"9223372036854775807", true, INT64_MAX},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"+12", false, 0},
        {"12\r", false, 0},
        {"--1", false, 0},
        {"garbage", false, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", true, INT64_MIN},
        {"0000000000000000001", true, 1},
        {"-0000000000000000001", true, -1},
        {"00000000000000000001", false, 0},
        {std::string(64, '0'), false, 0},
        {std::string(99, '0') + "1", false, 0},
        {std::string("1\0"
                     "2",
                     3),
         false, 0},
    };
    for (const auto& c : cases) {
        int64_t mark = 0;
        EXPECT_EQ(readMarkOf(c.line, mark), c.valid) << c.line;
        if (c.valid) {
            EXPECT_EQ(mark, c.mark) << c.line;
        }
    }
}

// The seconds and the microseconds cut to milliseconds must fit together: 9223372036854775 s leave
// room for 807 ms, so 807999 us still gives INT64_MAX and 808000 us is refused. Microseconds add
// to negative seconds, so -1 s and 500000 us make -500 ms.
TEST(toMilliseconds, truncatesTheMicrosecondsAndNeverOverflows) {
    const int64_t lastSecond = INT64_MAX / 1000; // 9223372036854775 s, 807 ms left over
    struct {
        int64_t seconds, microseconds;
        bool held;
        int64_t milliseconds;
    } cases[] = {
        {0, 0, true, 0},
        {1797906883, 182999, true, 1797906883182},
        {-1, 500000, true, -500},
        {lastSecond, 807999, true, INT64_MAX},
        {lastSecond, 808000, false, 0},
        {lastSecond + 1, 0, false, 0},
        {INT64_MAX, 999999, false, 0},
        {-lastSecond - 1, 0, false, 0},
        {INT64_MIN, 0, false, 0},
    };
    for (const auto& c : cases) {
        int64_t milliseconds = 0;
        EXPECT_EQ(toMilliseconds(c.seconds, c.microseconds, milliseconds), c.held)
            << c.seconds << " s " << c.microseconds << " us";
        if (c.held) {
            EXPECT_EQ(milliseconds, c.milliseconds)
                << c.seconds << " s " << c.microseconds << " us";
        }
    }
}

// The clock the tool reads is the system clock to the millisecond: never behind
// a reading taken before it, never ahead of one taken after.
TEST(readClock, followsTheSystemClockToTheMillisecond) {
    using namespace std::chrono;
    for (int round = 0; round < 5; ++round) {
        auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        int64_t now = 0;
        ASSERT_TRUE(readClock(now));
        auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        std::this_thread::sleep_for(milliseconds(7));
    }
}

TEST(getToolFolder, aWordWithASlashNamesItsFolder) {
    EXPECT_EQ(toolFolderOf("./korvane_chrono", "/usr/bin"), "./");
    EXPECT_EQ(toolFolderOf("/opt/kit/bin/korvane_chrono", "/usr/bin"), "/opt/kit/bin/");
    EXPECT_EQ(toolFolderOf("/korvane_chrono", "/usr/bin"), "/");
    EXPECT_EQ(toolFolderOf("kit/korvane_chrono", "/usr/bin"), "kit/");
}

// A match must be an executable regular file. The first three entries fail on that: one is
// missing, one holds a file that cannot be run, one holds a folder of that name. Of the two that
// remain, the earlier wins.
TEST(getToolFolder, aBareNameIsLookedUpAsTheShellDoes) {
    TempFolder folder;
    folder.write("notExecutable/korvane_chrono", "");
    folder.makeFolder("aFolder/korvane_chrono");
    writeScript(folder.at("bin/korvane_chrono"), "");
    writeScript(folder.at("later/korvane_chrono"), "");
    std::string path = folder.at("missing") + ":" + folder.at("notExecutable") + ":" +
                       folder.at("aFolder") + ":" + folder.at("bin") + ":" + folder.at("later");
    EXPECT_EQ(toolFolderOf("korvane_chrono", path.c_str()), folder.at("bin") + "/");
}

TEST(getToolFolder, anEmptyPathEntryIsTheCurrentFolder) {
    TempFolder folder;
    writeScript(folder.at("korvane_chrono"), "");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    // The two colons enclose an empty entry. The current folder is put back before the result is
    // checked, because it belongs to the whole process.
    std::string found = toolFolderOf("korvane_chrono", "/nonexistent::/usr/bin");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(found, "./");
}

TEST(getToolFolder, otherwiseTheRunningProgramsFolder) {
    EXPECT_EQ(toolFolderOf("korvane_chrono", "/nonexistent"), testProgramFolder());
    EXPECT_EQ(toolFolderOf("korvane_chrono", nullptr), testProgramFolder());
    EXPECT_EQ(toolFolderOf("", "/usr/bin"), testProgramFolder());
}

TEST(markFile, aMarkWrittenIsTakenOnce) {
    TempFolder folder;
    EXPECT_TRUE(writeMarkIn(folder.path(), someMark));
    EXPECT_EQ(readFile(folder.at("_chrono")), "1797906883182");
    int64_t mark = 0;
    EXPECT_TRUE(takeMarkIn(folder.path(), mark));
    EXPECT_EQ(mark, someMark);
    EXPECT_FALSE(pathExists(folder.at("_chrono")));
    EXPECT_FALSE(takeMarkIn(folder.path(), mark));
}

// Writing over the old text without cutting it off would leave 423456789012345678, which still
// reads as a valid mark.
TEST(markFile, aStartReplacesAnEarlierMarkWhole) {
    TempFolder folder;
    folder.write("_chrono", "123456789012345678");
    writeMarkIn(folder.path(), 42);
    EXPECT_EQ(readFile(folder.at("_chrono")), "42");
}

// Only the first line is looked at, so the mark after a leading newline does not count. The file
// goes even when its content is refused.
TEST(markFile, aFileWithoutAMarkIsDeletedAndTellsNoStart) {
    for (std::string content : {"", "garbage", "12 34", "\n1797906883182", "1797906883182x"}) {
        TempFolder folder;
        folder.write("_chrono", content);
        int64_t mark = 0;
        EXPECT_FALSE(takeMarkIn(folder.path(), mark)) << content;
        EXPECT_FALSE(pathExists(folder.at("_chrono"))) << content;
    }
}

TEST(markFile, linesAfterTheMarkDoNotCount) {
    TempFolder folder;
    folder.write("_chrono", "1500\nanything\n");
    int64_t mark = 0;
    EXPECT_TRUE(takeMarkIn(folder.path(), mark));
    EXPECT_EQ(mark, 1500);
}

// Taking is tried on the link first, because the write afterwards puts a file of its own in the
// link's place; the target keeps its content throughout. A folder in the way keeps both its name
// and what is inside.
TEST(markFile, aFolderOrALinkNamedLikeTheTimeFileIsLeftAlone) {
    TempFolder folder;
    folder.write("folder/_chrono/inside", "kept");
    folder.write("target", "kept");
    folder.makeFolder("link");
    symlink(folder.at("target").c_str(), folder.at("link/_chrono").c_str());
    int64_t mark = 0;
    writeMarkIn(folder.at("folder"), someMark);
    EXPECT_FALSE(takeMarkIn(folder.at("folder"), mark));
    EXPECT_EQ(readFile(folder.at("folder/_chrono/inside")), "kept");
    EXPECT_FALSE(takeMarkIn(folder.at("link"), mark));
    writeMarkIn(folder.at("link"), someMark);
    EXPECT_EQ(readFile(folder.at("target")), "kept");
    EXPECT_EQ(readFile(folder.at("link/_chrono")), "1797906883182");
}

TEST(openUserMarkFolder, isTheFirstOfTheRuntimeTheCacheAndTheTemporaryFolder) {
    TempFolder folder;
    for (const char* name : {"run", "cache", "home", "tmp"})
        folder.makeFolder(name);
    folder.write("aFile", "");
    std::string run = folder.at("run"), cache = folder.at("cache"), home = folder.at("home"),
                tmp = folder.at("tmp"), file = folder.at("aFile"), missing = folder.at("missing");
    // The temporary folder may be shared between users, so the folder in it carries the user's
    // number.
    std::string ownTemporary = tmp + "/korvane-" + std::to_string(geteuid());
    // An entry that is null, empty, relative, missing or a file is passed over for the next. The
    // cache is looked for in its own entry first and in .cache below the home after that.
    struct {
        std::string label;
        userPlaces_t places;
        std::string expected;
    } cases[] = {
        {"the runtime folder",
         {run.c_str(), cache.c_str(), home.c_str(), tmp.c_str()},
         run + "/korvane"},
        {"no runtime folder, the cache",
         {nullptr, cache.c_str(), home.c_str(), tmp.c_str()},
         cache + "/korvane"},
        {"an empty runtime folder",
         {"", cache.c_str(), home.c_str(), tmp.c_str()},
         cache + "/korvane"},
        {"a missing runtime folder",
         {missing.c_str(), cache.c_str(), home.c_str(), tmp.c_str()},
         cache + "/korvane"},
        {"a runtime folder that is a file",
         {file.c_str(), cache.c_str(), nullptr, tmp.c_str()},
         cache + "/korvane"},
        {"a relative runtime folder",
         {".", cache.c_str(), home.c_str(), tmp.c_str()},
         cache + "/korvane"},
        {"no cache folder, the home's",
         {nullptr, nullptr, home.c_str(), tmp.c_str()},
         home + "/.cache/korvane"},
        {"a relative cache folder",
         {nullptr, "cache", home.c_str(), tmp.c_str()},
         home + "/.cache/korvane"},
        {"a home that cannot be had",
         {nullptr, nullptr, "/nonexistent", tmp.c_str()},
         ownTemporary},
        {"a relative home", {nullptr, nullptr, "home", tmp.c_str()}, ownTemporary},
        {"nothing but the temporary folder",
         {nullptr, nullptr, nullptr, tmp.c_str()},
         ownTemporary},
    };
    // Rows with the same expected folder share it: the first makes it and the later ones find it.
    // The mask 07777 includes the set-id and sticky bits, so the mode must be 0700 exactly. The
    // call with false has to find what the call with true chose.
    for (const auto& c : cases) {
        EXPECT_EQ(userMarkFolder(c.places, true), c.expected) << c.label;
        struct stat status;
        ASSERT_EQ(stat(c.expected.c_str(), &status), 0) << c.label;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << c.label;
        EXPECT_EQ(userMarkFolder(c.places, false), c.expected) << c.label;
    }
    EXPECT_FALSE(pathExists(folder.at("run/../korvane"))) << "a relative folder was used";
    EXPECT_FALSE(pathExists(missing));
}

// Without make, a place that has no folder yet gives no descriptor, and nothing is created, not
// even .cache on the way.
TEST(openUserMarkFolder, aReadoutMakesNothing) {
    TempFolder folder;
    folder.makeFolder("run");
    folder.makeFolder("home");
    folder.makeFolder("tmp");
    userPlaces_t places;
    places.runtime = nullptr;
    std::string home = folder.at("home"), tmp = folder.at("tmp");
    places.home = home.c_str();
    places.temporary = tmp.c_str();
    EXPECT_EQ(userMarkFolder(places, false), "");
    EXPECT_FALSE(pathExists(folder.at("home/.cache")));
    EXPECT_EQ(describeTree(tmp), "");
}

// A folder that is a link, a file, or one that others may write in is never a mark
// folder, whatever stands behind it.
TEST(openUserMarkFolder, neverALinkAFileOrAFolderOthersMayWrite) {
    TempFolder folder;
    folder.makeFolder("elsewhere");
    folder.makeFolder("linked");
    symlink(folder.at("elsewhere").c_str(), folder.at("linked/korvane").c_str());
    folder.write("filed/korvane", "a file");
    folder.makeFolder("open/korvane");
    // chmod sets the mode outright, while the mode given to a new folder is cut by the umask. 0770
    // and 0707 open one of the two write bits each, so either bit alone must be enough to refuse.
    chmod(folder.at("open/korvane").c_str(), 0777);
    folder.makeFolder("group/korvane");
    chmod(folder.at("group/korvane").c_str(), 0770);
    folder.makeFolder("others/korvane"); // others may write, the group may not
    chmod(folder.at("others/korvane").c_str(), 0707);
    folder.makeFolder("tmp");
    std::string tmp = folder.at("tmp");
    // Only the runtime and the temporary place are set, so a refused folder leads to the temporary
    // one. The readout must skip it in the same way, or it would look elsewhere than the start
    // wrote.
    for (const char* runtime : {"linked", "filed", "open", "group", "others"}) {
        std::string path = folder.at(runtime);
        userPlaces_t places;
        places.runtime = path.c_str();
        places.temporary = tmp.c_str();
        std::string ownTemporary = tmp + "/korvane-" + std::to_string(geteuid());
        EXPECT_EQ(userMarkFolder(places, true), ownTemporary) << runtime;
        EXPECT_EQ(userMarkFolder(places, false), ownTemporary) << runtime;
    }
    EXPECT_EQ(readFile(folder.at("filed/korvane")), "a file");
    EXPECT_FALSE(pathExists(folder.at("elsewhere/_chrono")));
}

// A cache folder named directly below the root (/cache) is made there: its parent
// is "/", which is the user's own in a root of the case's own making.
TEST(openUserMarkFolder, makesACacheFolderDirectlyBelowTheRoot) {
    TempFolder root;
    makeRootFolder(root.path());
    std::string rootPath = root.path();
    auto prepare = [&] { return enterNamespacesOfItsOwn() && changeRootTo(rootPath.c_str()); };
    SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(prepare);
    // The root changes for the whole process, so a child does it and the parent can still find the
    // result under the old path. _exit ends the child without flushing output buffers inherited
    // from the parent.
    pid_t child = fork();
    if (child == 0) {
        userPlaces_t places;
        places.cacheHome = "/cache";
        places.home = "/nonexistent";
        places.temporary = "/nonexistent";
        _exit(prepare() && openUserMarkFolder(places, true) >= 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::is_directory(root.at("cache/korvane")));
}
