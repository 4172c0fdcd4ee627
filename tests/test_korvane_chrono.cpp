// korvane_chrono as a build step runs it: a copy of the built tool in a
// temporary folder, a clean environment, and its exact output.
#include "Namespaces.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string versionLine = "korvane_chrono\t version 4.0.0 for korvane\n";
const std::string helpText =
    "\nkorvane_chrono \xE2\x80\xA2 Jun 30, 2015 release 4.0.0 \xE2\x80\xA2 "
    "Support for Arduino 1.6.5 and Energia 17\nAll editions\n\n";
const std::string unknownParameter = "!ERROR\t Unknown parameter\n";
const std::string notStarted = "!ERROR\t chrono not started\n";

// A copy of the tool in a folder of the case's own, and a temporary folder of the
// case's own that every user may write in, as /tmp.
class toolCopy : public ::testing::Test {
  protected:
    TempFolder folder;
    std::string tool = folder.at("bin/korvane_chrono");
    std::string timeFile = folder.at("bin/_chrono");
    std::string temporary = folder.at("tmp");

    void SetUp() override {
        writeScript(tool, readFile(KORVANE_CHRONO_PATH));
        folder.makeFolder("tmp");
    }

    // The case's own environment: a PATH of the system's folders and its temporary folder.
    std::vector<std::string> environment(const std::vector<std::string>& variables = {}) {
        chmod(temporary.c_str(), 01777);
        std::vector<std::string> all = cleanEnvironment();
        all.push_back("TMPDIR=" + temporary);
        all.insert(all.end(), variables.begin(), variables.end());
        return all;
    }
    processResult_t run(const std::vector<std::string>& arguments,
                        const runOptions_t& options = {}) {
        return runProgram(tool, arguments, environment(), options);
    }
    // The mark folder of the user in the temporary folder.
    std::string temporaryMarkFolder(uid_t user) {
        return temporary + "/korvane-" + std::to_string(user);
    }
};

// The seconds of a readout line written as "%.1f s\n"; false for any other line.
bool readSeconds(const std::string& line, double& seconds) {
    char* end = nullptr;
    seconds = strtod(line.c_str(), &end);
    char expected[64];
    snprintf(expected, sizeof expected, "%.1f s\n", seconds);
    return end != line.c_str() && line == expected;
}

// The milliseconds of a readout line written as "%lld ms\n"; false for any other line.
bool readMilliseconds(const std::string& line, long long& milliseconds) {
    milliseconds = strtoll(line.c_str(), nullptr, 10);
    return line == std::to_string(milliseconds) + " ms\n";
}

bool isMillisecondsLine(const std::string& line) {
    long long milliseconds;
    return readMilliseconds(line, milliseconds) && milliseconds >= 0;
}

bool holdsOnlyDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

TEST_F(toolCopy, aStartPrintsNothingAndAReadoutTakesTheMark) {
    auto start = run({});
    EXPECT_EQ(start.out, "");
    EXPECT_EQ(start.status, 0);
    EXPECT_TRUE(holdsOnlyDigits(readFile(timeFile))) << readFile(timeFile);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto readout = run({"-s"});
    double seconds;
    EXPECT_TRUE(readSeconds(readout.out, seconds)) << readout.out;
    EXPECT_GE(seconds, 0.2);
    EXPECT_LT(seconds, 5);
    EXPECT_EQ(readout.status, 0);
    EXPECT_FALSE(pathExists(timeFile));
    auto again = run({"-s"});
    EXPECT_EQ(again.out, notStarted);
    EXPECT_EQ(again.status, 0);
}

TEST_F(toolCopy, millisecondsAndFurtherArguments) {
    run({});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto readout = run({"-ms", "extra", "-s"});
    long long milliseconds;
    EXPECT_TRUE(readMilliseconds(readout.out, milliseconds)) << readout.out;
    EXPECT_GE(milliseconds, 100);
    EXPECT_LT(milliseconds, 5000);
    run({});
    double seconds;
    EXPECT_TRUE(readSeconds(run({"-s", "extra"}).out, seconds));
    EXPECT_FALSE(pathExists(timeFile));
}

// -h and --help tell how to use the tool after the kit's help block; ? is the kit's
// own answer, the block alone.
TEST_F(toolCopy, dashHAndDashDashHelpTellHowToUseTheTool) {
    for (const char* word : {"-h", "--help"}) {
        auto result = run({word});
        expectHelpThenUsage(result.out, helpText, "korvane_chrono");
        EXPECT_EQ(result.status, 0) << word;
        EXPECT_FALSE(pathExists(timeFile)) << word;
    }
    EXPECT_EQ(run({"?"}).out, helpText);
}

// Each build's page says where that build leaves its marks.
TEST(pages, eachBuildsPageSaysWhereItsMarksLie) {
    std::string beside = readCheckedPage(KORVANE_PAGES "/beside/korvane_chrono.1"),
                user = readCheckedPage(KORVANE_PAGES "/user-folder/korvane_chrono.1");
    for (const char* phrase : {"_chrono\nbeside the tool,", "tool's folder>/_chrono",
                               "whose tool's folder takes none", "A copy built with"}) {
        EXPECT_NE(beside.find(phrase), std::string::npos) << phrase;
        EXPECT_EQ(user.find(phrase), std::string::npos) << phrase;
    }
    for (const char* phrase : {"_chrono\nin the user's own mark folder (see FILES)",
                               "This copy keeps every mark in the user's own folder"}) {
        EXPECT_EQ(beside.find(phrase), std::string::npos) << phrase;
        EXPECT_NE(user.find(phrase), std::string::npos) << phrase;
    }
    for (const std::string& page : {beside, user})
        for (const char* phrase : {"$XDG_RUNTIME_DIR/korvane/_chrono", ".SH EXIT STATUS"})
            EXPECT_NE(page.find(phrase), std::string::npos) << phrase;
}

TEST_F(toolCopy, versionHelpAndUnknownWordsLeaveTheTimeFileAlone) {
    struct {
        std::string argument, expected;
    } cases[] = {
        {"-v", versionLine},
        {"-version", versionLine},
        {"-vx", versionLine},
        {"?", helpText},
        {"??", helpText},
        {"-V", unknownParameter},
        {"-?", unknownParameter},
        {"", unknownParameter},
        {"-s ", unknownParameter},
        {"-S", unknownParameter},
        {"ms", unknownParameter},
        {"--version", versionLine},
        {"-hx", unknownParameter},
        {"-H", unknownParameter},
        {"--helpx", unknownParameter},
        {"--versions", unknownParameter},
    };
    folder.write("bin/_chrono", "1797906883182");
    for (const auto& c : cases) {
        auto result = run({c.argument});
        EXPECT_EQ(result.out, c.expected) << c.argument;
        EXPECT_EQ(result.err, "") << c.argument;
        EXPECT_EQ(result.status, 0) << c.argument;
        EXPECT_EQ(readFile(timeFile), "1797906883182") << c.argument;
    }
}

TEST_F(toolCopy, startedFromItsFolderTheTimeFileLiesThere) {
    runOptions_t options;
    options.argv0 = "./korvane_chrono";
    options.folder = folder.at("bin");
    run({}, options);
    EXPECT_TRUE(holdsOnlyDigits(readFile(timeFile)));
    EXPECT_TRUE(isMillisecondsLine(run({"-ms"}, options).out));
}

TEST_F(toolCopy, startedByABareNameTheTimeFileLiesWhereTheShellFoundIt) {
    folder.makeFolder("elsewhere");
    runOptions_t options;
    options.argv0 = "korvane_chrono";
    options.folder = folder.at("elsewhere");
    std::vector<std::string> environment = {"PATH=" + folder.at("none") + ":" + folder.at("bin") +
                                            ":/usr/bin:/bin"};
    EXPECT_EQ(runProgram(tool, {}, environment, options).out, "");
    EXPECT_TRUE(holdsOnlyDigits(readFile(timeFile)));
    EXPECT_FALSE(pathExists(folder.at("elsewhere/_chrono")));
    EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment, options).out));
    EXPECT_FALSE(pathExists(timeFile));
}

TEST_F(toolCopy, notFoundOnThePathTheTimeFileLiesBesideTheRunningProgram) {
    runOptions_t options;
    options.argv0 = "korvane_chrono";
    options.folder = folder.path();
    run({}, options);
    EXPECT_TRUE(holdsOnlyDigits(readFile(timeFile)));
    EXPECT_FALSE(pathExists(folder.at("_chrono")));
}

// The time file is made as any file the user makes: readable and writable by others
// as the user's umask allows, no more and no less; by its owner always, or the mark
// could never be read out.
TEST_F(toolCopy, theTimeFilesModeIsTheUmasks) {
    struct {
        mode_t umask, mode;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0777, 0600}, {0707, 0660}, {0277, 0600}};
    for (const auto& c : cases) {
        runOptions_t options;
        mode_t mask = c.umask;
        options.prepareChild = [mask] {
            umask(mask);
            return true;
        };
        EXPECT_EQ(run({}, options).out, "");
        struct stat status;
        ASSERT_EQ(stat(timeFile.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode) << std::oct << c.umask;
        EXPECT_TRUE(isMillisecondsLine(run({"-ms"}).out));
    }
}

TEST_F(toolCopy, aTimeFileWithoutAMarkIsNoStart) {
    for (std::string content : {std::string("garbage"), std::string(""), std::string("-"),
                                std::string("17979068 83182"), std::string("1797906883182\r\n"),
                                std::string(64, '0') + "garbage", std::string(99, '0') + "1"}) {
        folder.write("bin/_chrono", content);
        EXPECT_EQ(run({"-s"}).out, notStarted) << content;
        EXPECT_FALSE(pathExists(timeFile)) << content;
    }
}

// A readout answers from the first place that holds a time file, in the order a
// start writes in: one beside the tool that holds no mark is removed, and is the
// answer, whatever an older mark in the user's folder says.
TEST_F(toolCopy, aReadoutAnswersFromThePlaceItsStartWouldUse) {
    TempFolder home;
    home.write(".cache/korvane/_chrono", "1000");
    chmod(home.at(".cache/korvane").c_str(), 0700);
    std::vector<std::string> environment = this->environment({"HOME=" + home.path()});
    folder.write("bin/_chrono", "garbage");
    EXPECT_EQ(runProgram(tool, {"-s"}, environment).out, notStarted);
    EXPECT_FALSE(pathExists(timeFile));
    EXPECT_EQ(readFile(home.at(".cache/korvane/_chrono")), "1000");
    // With nothing beside the tool, the user's folder answers.
    long long milliseconds = 0;
    EXPECT_TRUE(readMilliseconds(runProgram(tool, {"-ms"}, environment).out, milliseconds));
    EXPECT_GT(milliseconds, 1000000000);
}

#ifdef KORVANE_SLOW_CALL_PRELOAD
// A readout that loses the race for a mark (another readout took it while this one
// was about to move it aside) answers "chrono not started": it never goes on to
// take an older mark elsewhere.
TEST_F(toolCopy, aReadoutThatLosesTheRaceForAMarkTakesNoOtherMark) {
    TempFolder home;
    home.write(".cache/korvane/_chrono", "1000");
    chmod(home.at(".cache/korvane").c_str(), 0700);
    std::vector<std::string> usual = environment({"HOME=" + home.path()});
    ASSERT_EQ(runProgram(tool, {}, usual).out, "");
    ASSERT_TRUE(holdsOnlyDigits(readFile(timeFile)));
    std::string waiting = folder.at("waiting");
    std::vector<std::string> slowed =
        environment({"HOME=" + home.path(), std::string("LD_PRELOAD=") + KORVANE_SLOW_CALL_PRELOAD,
                     "KORVANE_SLOW_CALL=renameat", "KORVANE_SLOW_PATH=_chrono",
                     "KORVANE_SLOW_MILLISECONDS=500", "KORVANE_SLOW_SIGNAL=" + waiting});
#ifdef KORVANE_SANITIZED
    slowed.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    processResult_t loser;
    std::thread held([&] { loser = runProgram(tool, {"-ms"}, slowed); });
    for (int waited = 0; waited < 200 && !pathExists(waiting); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto winner = runProgram(tool, {"-ms"}, usual);
    held.join();
    long long milliseconds = -1;
    EXPECT_TRUE(readMilliseconds(winner.out, milliseconds)) << winner.out;
    EXPECT_LT(milliseconds, 10000);
    EXPECT_EQ(loser.out, notStarted);
    EXPECT_EQ(readFile(home.at(".cache/korvane/_chrono")), "1000");
}
// A time file swapped for someone else's between the readout's look and its rename
// is not taken: it gets its name back, and the readout takes no mark.
TEST_F(toolCopy, aTimeFileSwappedBeforeTheRenameIsGivenItsNameBack) {
    if (geteuid() != 0)
        GTEST_SKIP() << "two users are needed: run as root";
    folder.openToAll();
    chmod(folder.at("bin").c_str(), 0777);
    folder.write("bin/_chrono", "1000");
    chown(timeFile.c_str(), unprivilegedUser, unprivilegedUser);
    std::string waiting = folder.at("bin/waiting"); // where the user may make it
    // The library as the user can reach it (the build folder may lie where only its
    // owner may enter).
    std::string slowCall = folder.at("bin/slowcall.so");
    writeScript(slowCall, readFile(KORVANE_SLOW_CALL_PRELOAD));
    std::vector<std::string> slowed = environment(
        {"LD_PRELOAD=" + slowCall, "KORVANE_SLOW_CALL=renameat", "KORVANE_SLOW_PATH=_chrono",
         "KORVANE_SLOW_MILLISECONDS=500", "KORVANE_SLOW_SIGNAL=" + waiting});
#ifdef KORVANE_SANITIZED
    slowed.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    runOptions_t asTheUser;
    asTheUser.user = unprivilegedUser;
    processResult_t readout;
    std::thread held([&] { readout = runProgram(tool, {"-ms"}, slowed, asTheUser); });
    for (int waited = 0; waited < 200 && !pathExists(waiting); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Another user's file takes the time file's place meanwhile.
    folder.write("bin/other", "2000");
    chown(folder.at("bin/other").c_str(), unprivilegedUser - 1, unprivilegedUser - 1);
    ASSERT_EQ(rename(folder.at("bin/other").c_str(), timeFile.c_str()), 0);
    held.join();
    EXPECT_EQ(readout.out, notStarted);
    EXPECT_EQ(readFile(timeFile), "2000");
    struct stat status;
    ASSERT_EQ(stat(timeFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, unprivilegedUser - 1);
}
#endif

// As root the tool runs as an unprivileged user; otherwise the folder is locked
// with the mode of its owner, the caller.
class lockedToolFolder : public toolCopy {
  protected:
    runOptions_t options;
    bool asRoot = geteuid() == 0;

    void SetUp() override {
        toolCopy::SetUp();
        if (asRoot) {
            folder.openToAll();
            options.user = unprivilegedUser;
        }
    }
    void TearDown() override { lock(false); }

    void lock(bool locked) {
        if (!asRoot)
            chmod(folder.at("bin").c_str(), locked ? 0555 : 0755);
    }
    // A time file of the user's with this content and mode, the folder locked again.
    void placeTimeFile(const std::string& content, mode_t mode) {
        lock(false);
        folder.write("bin/_chrono", content);
        if (asRoot)
            chown(timeFile.c_str(), unprivilegedUser, unprivilegedUser);
        chmod(timeFile.c_str(), mode);
        lock(true);
    }
    processResult_t runAsTheUser(const std::vector<std::string>& arguments) {
        return run(arguments, options);
    }
};

// Without a home, the user's mark folder lies in the temporary folder.
TEST_F(lockedToolFolder, aStartWhereTheToolsFolderTakesNoMarkLeavesItInTheUsersFolder) {
    lock(true);
    auto start = runAsTheUser({});
    EXPECT_EQ(start.out + start.err, "");
    EXPECT_FALSE(pathExists(timeFile));
    uid_t user = asRoot ? unprivilegedUser : geteuid();
    EXPECT_TRUE(holdsOnlyDigits(readFile(temporaryMarkFolder(user) + "/_chrono")));
    double seconds = -1;
    EXPECT_TRUE(readSeconds(runAsTheUser({"-s"}).out, seconds));
    EXPECT_GE(seconds, 0);
    EXPECT_EQ(runAsTheUser({"-s"}).out, notStarted);
}

// A readout that may not remove the time file, but may rewrite it, empties it:
// the mark is taken once, as anywhere else.
TEST_F(lockedToolFolder, aMarkThatTheUserMayRewriteButNotRemoveIsTakenOnce) {
    placeTimeFile("1797906883182", 0666);
    auto readout = runAsTheUser({"-ms"});
    EXPECT_TRUE(isMillisecondsLine(readout.out)) << readout.out;
    EXPECT_EQ(readout.err, "");
    EXPECT_EQ(readFile(timeFile), "");
    EXPECT_EQ(runAsTheUser({"-ms"}).out, notStarted);
    EXPECT_EQ(runAsTheUser({"-s"}).out, notStarted);
    EXPECT_EQ(readFile(timeFile), "");
}

// A time file beside the tool that the user may read, but neither remove nor
// rewrite, is someone else's: it is left alone, and the user's own start and
// readout use the user's folder.
TEST_F(lockedToolFolder, aMarkThatTheUserMayNeitherRemoveNorRewriteIsSomeoneElses) {
    placeTimeFile("1797906883182", 0444);
    EXPECT_EQ(runAsTheUser({"-ms"}).out, notStarted);
    EXPECT_EQ(runAsTheUser({}).out, "");
    long long milliseconds = -1;
    EXPECT_TRUE(readMilliseconds(runAsTheUser({"-ms"}).out, milliseconds));
    EXPECT_GE(milliseconds, 0);
    EXPECT_LT(milliseconds, 10000); // from the user's own start, not the other mark
    EXPECT_EQ(runAsTheUser({"-ms"}).out, notStarted);
    chmod(timeFile.c_str(), 0644);
    EXPECT_EQ(readFile(timeFile), "1797906883182");
}

// In a folder the user may not change, a time file the user may write but that is
// another user's, or that has another name too (a hard link planted there, on a
// system that lets anyone link anyone's file), is not the user's mark: a start and
// a readout leave it as it is and use the user's own folder.
TEST_F(lockedToolFolder, aTimeFileOfAnotherOwnerOrWithTwoNamesIsNeverChangedInPlace) {
    struct {
        std::string label;
        bool anotherOwner;
    } cases[] = {{"another user's file", true}, {"a file with a second name", false}};
    for (const auto& c : cases) {
        if (c.anotherOwner && !asRoot)
            continue; // two users are needed
        lock(false);
        folder.write("victim", "1797906883182");
        chmod(folder.at("victim").c_str(), 0666);
        if (asRoot && !c.anotherOwner)
            chown(folder.at("victim").c_str(), unprivilegedUser, unprivilegedUser);
        std::filesystem::remove(timeFile);
        ASSERT_EQ(link(folder.at("victim").c_str(), timeFile.c_str()), 0) << c.label;
        if (c.anotherOwner) {
            ASSERT_EQ(unlink(folder.at("victim").c_str()), 0);
        }
        lock(true);
        EXPECT_EQ(runAsTheUser({"-ms"}).out, notStarted) << c.label;
        EXPECT_EQ(runAsTheUser({}).out, "") << c.label;
        EXPECT_EQ(readFile(timeFile), "1797906883182") << c.label;
        long long milliseconds = -1;
        EXPECT_TRUE(readMilliseconds(runAsTheUser({"-ms"}).out, milliseconds)) << c.label;
        EXPECT_LT(milliseconds, 10000) << c.label; // the user's own start
        EXPECT_EQ(readFile(timeFile), "1797906883182") << c.label;
    }
}

// Where the folder takes no new file, a start rewrites the time file in place and a
// readout empties it: each holds the file's lock, so that a start and a readout at
// once lose no mark, and readouts at once take one mark once.
TEST_F(lockedToolFolder, inPlaceAStartAndAReadoutAtOnceAreEachWhole) {
    const std::string oldMark = "1000"; // a readout of it is more than 50 years
    for (int round = 0; round < 150; ++round) {
        placeTimeFile(oldMark, 0644);
        std::string started, readout;
        std::thread start([&] { started = runAsTheUser({}).out; });
        std::thread read([&] { readout = runAsTheUser({"-ms"}).out; });
        start.join();
        read.join();
        ASSERT_EQ(started, "") << round;
        long long milliseconds = -1;
        ASSERT_TRUE(readMilliseconds(readout, milliseconds)) << round << ": " << readout;
        std::string left = readFile(timeFile);
        if (milliseconds > 1000000000) // the old mark taken: the new one stays
            ASSERT_TRUE(holdsOnlyDigits(left) && left != oldMark) << round << ": " << left;
        else // the new mark taken
            ASSERT_EQ(left, "") << round;
    }
    for (int round = 0; round < 100; ++round) {
        placeTimeFile(oldMark, 0644);
        std::vector<std::string> answers(4);
        std::vector<std::thread> readouts;
        for (auto& answer : answers)
            readouts.emplace_back([&] { answer = runAsTheUser({"-ms"}).out; });
        for (auto& readout : readouts)
            readout.join();
        ASSERT_EQ(std::count_if(answers.begin(), answers.end(), isMillisecondsLine), 1) << round;
        ASSERT_EQ(std::count(answers.begin(), answers.end(), notStarted), 3) << round;
    }
}

// Starts at once in places where no mark folder is yet all find the one that the
// first of them made: one place alone holds the mark, and it is taken once.
TEST_F(lockedToolFolder, firstStartsAtOnceShareOneMarkFolder) {
    uid_t user = asRoot ? unprivilegedUser : geteuid();
    lock(true);
    for (int round = 0; round < 25; ++round) {
        TempFolder home;
        if (asRoot)
            chown(home.path().c_str(), user, user);
        std::filesystem::remove_all(temporaryMarkFolder(user));
        std::vector<std::string> environment = this->environment({"HOME=" + home.path()});
        std::vector<std::thread> starts;
        for (int k = 0; k < 8; ++k)
            starts.emplace_back([&] { runProgram(tool, {}, environment, options); });
        for (auto& start : starts)
            start.join();
        ASSERT_TRUE(holdsOnlyDigits(readFile(home.at(".cache/korvane/_chrono")))) << round;
        ASSERT_FALSE(pathExists(temporaryMarkFolder(user))) << round << ": a second place";
        ASSERT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment, options).out));
        ASSERT_EQ(runProgram(tool, {"-s"}, environment, options).out, notStarted) << round;
    }
}

// The user's mark folders are made 0700 whatever the umask: under umask 0777 a
// start beside no tool still leaves a mark that its readout takes.
TEST_F(lockedToolFolder, aMarkFolderMadeUnderAnyUmaskIsTheOwners) {
    lock(true);
    TempFolder home;
    if (asRoot)
        chown(home.path().c_str(), unprivilegedUser, unprivilegedUser);
    std::vector<std::string> environment = this->environment({"HOME=" + home.path()});
    runOptions_t masked = options;
    masked.prepareChild = [] {
        umask(0777);
        return true;
    };
    EXPECT_EQ(runProgram(tool, {}, environment, masked).out, "");
    struct stat status;
    ASSERT_EQ(stat(home.at(".cache/korvane").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment, masked).out));
}

// A time file planted by the kit folder's owner as a link to a file of the user's
// (a ~/.profile) is never followed: neither a start nor a readout in place writes
// or empties the linked file.
TEST_F(lockedToolFolder, aTimeFileThatIsALinkIsNeverFollowedInPlace) {
    lock(false);
    folder.write("profile", "export PATH\n");
    if (asRoot)
        chown(folder.at("profile").c_str(), unprivilegedUser, unprivilegedUser);
    chmod(folder.at("profile").c_str(), 0644);
    std::filesystem::remove(timeFile);
    ASSERT_EQ(symlink(folder.at("profile").c_str(), timeFile.c_str()), 0);
    lock(true);
    EXPECT_EQ(runAsTheUser({}).out, "");
    EXPECT_EQ(readFile(folder.at("profile")), "export PATH\n");
    long long milliseconds = -1;
    EXPECT_TRUE(readMilliseconds(runAsTheUser({"-ms"}).out, milliseconds));
    EXPECT_LT(milliseconds, 10000); // the user's own start, in the user's folder
    EXPECT_EQ(readFile(folder.at("profile")), "export PATH\n");
}

// Anyone who may read the time file may take its lock: a start and a readout wait
// for it a moment at most, then go on as where the file cannot be changed in place
// (the start's mark in the user's own folder, the readout answering from there).
TEST_F(lockedToolFolder, aLockHeldByAnotherHoldsNothingUp) {
    placeTimeFile("1000", 0644);
    int held = open(timeFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    auto start = runAsTheUser({});
    EXPECT_EQ(start.out, "");
    EXPECT_LT(start.seconds, 0.5);
    EXPECT_EQ(readFile(timeFile), "1000");
    auto readout = runAsTheUser({"-ms"});
    EXPECT_LT(readout.seconds, 0.5);
    long long milliseconds = -1;
    EXPECT_TRUE(readMilliseconds(readout.out, milliseconds)) << readout.out;
    EXPECT_LT(milliseconds, 10000); // the user's own start, not the held mark
    EXPECT_EQ(readFile(timeFile), "1000");
    close(held);
}

// In a folder the user may write (anyone may, without the sticky bit, or the
// user's group may), a time file that is another user's, or the user's with a
// second name, is someone else's: a readout leaves it as it is, and so does a
// start, which leaves its mark in the user's own folder, where the readout finds it.
TEST_F(lockedToolFolder, anotherUsersMarkIsLeftAloneInAFolderTheUserMayWrite) {
    if (!asRoot)
        GTEST_SKIP() << "two users are needed: run as root";
    const uid_t other = unprivilegedUser - 1;
    struct {
        std::string label;
        mode_t folderMode;
        bool anotherOwner;
    } cases[] = {
        {"another user's, in a folder anyone may write", 0777, true},
        {"another user's, in a folder the user's group may write", 0775, true},
        {"the user's with a second name, in a folder anyone may write", 0777, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(timeFile);
        std::filesystem::remove(folder.at("bin/second name"));
        folder.write("bin/_chrono", "1000");
        chown(timeFile.c_str(), c.anotherOwner ? other : unprivilegedUser,
              c.anotherOwner ? other : unprivilegedUser);
        chmod(timeFile.c_str(), 0666);
        if (!c.anotherOwner) {
            ASSERT_EQ(link(timeFile.c_str(), folder.at("bin/second name").c_str()), 0);
        }
        chown(folder.at("bin").c_str(), 0, unprivilegedUser);
        chmod(folder.at("bin").c_str(), c.folderMode);
        EXPECT_EQ(runAsTheUser({"-ms"}).out, notStarted) << c.label;
        EXPECT_EQ(runAsTheUser({}).out, "") << c.label;
        EXPECT_EQ(readFile(timeFile), "1000") << c.label;
        struct stat status;
        ASSERT_EQ(stat(timeFile.c_str(), &status), 0) << c.label;
        EXPECT_EQ(status.st_uid, c.anotherOwner ? other : unprivilegedUser) << c.label;
        EXPECT_EQ(status.st_nlink, c.anotherOwner ? 1u : 2u) << c.label;
        EXPECT_TRUE(pathExists(temporaryMarkFolder(unprivilegedUser) + "/_chrono")) << c.label;
        EXPECT_TRUE(isMillisecondsLine(runAsTheUser({"-ms"}).out)) << c.label;
        EXPECT_EQ(readFile(timeFile), "1000") << c.label;
        chmod(folder.at("bin").c_str(), 0755);
    }
}

// Root too leaves another user's time file in a folder of root's where it lies.
TEST_F(toolCopy, aStartByRootLeavesAnotherUsersTimeFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can start beside another user's time file in its own folder";
    folder.write("bin/_chrono", "1000");
    chown(timeFile.c_str(), unprivilegedUser, unprivilegedUser);
    EXPECT_EQ(run({}).out, "");
    EXPECT_EQ(readFile(timeFile), "1000");
    struct stat status;
    ASSERT_EQ(stat(timeFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, unprivilegedUser);
    EXPECT_TRUE(pathExists(temporaryMarkFolder(0) + "/_chrono"));
    EXPECT_TRUE(isMillisecondsLine(run({"-ms"}).out));
}

// Its owner may then read it and write it, whatever its mode was: a mark its owner
// could not read would stay for good.
TEST_F(lockedToolFolder, aStartRewritesATimeFileThatTheUserMayWriteInPlace) {
    for (mode_t mode : {0666, 0200}) {
        placeTimeFile("1", mode); // a mark of 1970: a readout from it is far off
        auto start = runAsTheUser({});
        EXPECT_EQ(start.out + start.err, "") << mode;
        struct stat status;
        ASSERT_EQ(stat(timeFile.c_str(), &status), 0) << mode;
        EXPECT_EQ(status.st_mode & 0600, 0600u) << mode;
        EXPECT_TRUE(holdsOnlyDigits(readFile(timeFile))) << readFile(timeFile);
        long long milliseconds = -1;
        EXPECT_TRUE(readMilliseconds(runAsTheUser({"-ms"}).out, milliseconds)) << mode;
        EXPECT_GE(milliseconds, 0) << mode;
        EXPECT_LT(milliseconds, 10000) << mode;
    }
}

TEST_F(lockedToolFolder, aStartNeverWritesThroughALink) {
    lock(false);
    folder.write("target", "kept");
    chmod(folder.at("target").c_str(), 0666);
    symlink(folder.at("target").c_str(), timeFile.c_str());
    lock(true);
    EXPECT_EQ(runAsTheUser({}).out, "");
    EXPECT_EQ(readFile(folder.at("target")), "kept");
}

TEST_F(lockedToolFolder, whereTheToolsFolderTakesNoMarkTheUsersFolderKeepsIt) {
    TempFolder home;
    if (asRoot) {
        chown(home.path().c_str(), unprivilegedUser, unprivilegedUser);
        options.user = unprivilegedUser;
    }
    lock(true);
    std::vector<std::string> environment = this->environment({"HOME=" + home.path()});
    EXPECT_EQ(runProgram(tool, {}, environment, options).out, "");
    EXPECT_FALSE(pathExists(timeFile));
    std::string userMark = home.at(".cache/korvane/_chrono");
    EXPECT_TRUE(holdsOnlyDigits(readFile(userMark))) << readFile(userMark);
    struct stat status;
    ASSERT_EQ(stat(home.at(".cache/korvane").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    auto readout = runProgram(tool, {"-ms"}, environment, options);
    EXPECT_TRUE(isMillisecondsLine(readout.out)) << readout.out;
    EXPECT_FALSE(pathExists(userMark));
    EXPECT_EQ(runProgram(tool, {"-ms"}, environment, options).out, notStarted);
}

// The user's mark folder is the runtime folder's, else the cache folder's, else one
// in the temporary folder; a relative or useless one counts as not given. A readout
// from another working folder finds the mark.
TEST_F(lockedToolFolder, theUsersMarkFolderIsTheFirstThatCanBeHad) {
    uid_t user = asRoot ? unprivilegedUser : geteuid();
    auto usersFolder = [&](const std::string& relative) {
        folder.makeFolder(relative);
        chmod(folder.at(relative).c_str(), 0700);
        if (asRoot)
            chown(folder.at(relative).c_str(), user, user);
        return folder.at(relative);
    };
    std::string run = usersFolder("run"), home = usersFolder("home"), cache = usersFolder("cache"),
                work = usersFolder("work");
    usersFolder("work/inner");
    folder.write("aFile", "");
    struct {
        std::string label;
        std::vector<std::string> variables;
        std::string expected; // the mark folder
    } cases[] = {
        {"the runtime folder", {"XDG_RUNTIME_DIR=" + run, "HOME=" + home}, run + "/korvane"},
        {"a missing runtime folder",
         {"XDG_RUNTIME_DIR=" + folder.at("missing"), "HOME=" + home},
         home + "/.cache/korvane"},
        {"a runtime folder that is a file",
         {"XDG_RUNTIME_DIR=" + folder.at("aFile"), "XDG_CACHE_HOME=" + cache, "HOME=" + home},
         cache + "/korvane"},
        {"a relative runtime folder",
         {"XDG_RUNTIME_DIR=.", "HOME=" + home},
         home + "/.cache/korvane"},
        {"a relative cache folder",
         {"XDG_CACHE_HOME=cache", "HOME=" + home},
         home + "/.cache/korvane"},
        {"a home of nobody's", {"HOME=/nonexistent"}, temporaryMarkFolder(user)},
    };
    lock(true);
    for (const auto& c : cases) {
        std::vector<std::string> environment = this->environment(c.variables);
        runOptions_t inWork = options, inInner = options;
        inWork.folder = work;
        inInner.folder = work + "/inner";
        EXPECT_EQ(runProgram(tool, {}, environment, inWork).out, "") << c.label;
        EXPECT_TRUE(holdsOnlyDigits(readFile(c.expected + "/_chrono"))) << c.label;
        EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment, inInner).out))
            << c.label;
        EXPECT_FALSE(pathExists(c.expected + "/_chrono")) << c.label;
        EXPECT_FALSE(pathExists(work + "/korvane")) << c.label;
        EXPECT_FALSE(pathExists(work + "/cache")) << c.label;
    }
}

// A mark folder that another user made first (in a runtime folder that all may
// write in), or one of the user's own that others may write in, is never read or
// written: a mark planted there is no mark.
TEST_F(toolCopy, aMarkFolderOfAnotherUserOrOneOthersMayWriteIsNeverUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "two users can only be had as root";
    folder.openToAll();
    folder.makeFolder("shared");
    chmod(folder.at("shared").c_str(), 01777);
    const uid_t first = unprivilegedUser, second = unprivilegedUser - 1;
    runOptions_t asFirst, asSecond;
    asFirst.user = first;
    asSecond.user = second;
    folder.makeFolder("home/.cache/korvane");
    chown(folder.at("home").c_str(), second, second);
    chown(folder.at("home/.cache").c_str(), second, second);
    chown(folder.at("home/.cache/korvane").c_str(), second, second);
    folder.write("home/.cache/korvane/_chrono", "1000");
    chown(folder.at("home/.cache/korvane/_chrono").c_str(), second, second);
    chmod(folder.at("home/.cache/korvane").c_str(), 0777);
    auto environment =
        this->environment({"XDG_RUNTIME_DIR=" + folder.at("shared"), "HOME=" + folder.at("home")});

    EXPECT_EQ(runProgram(tool, {}, environment, asFirst).out, "");
    ASSERT_TRUE(holdsOnlyDigits(readFile(folder.at("shared/korvane/_chrono"))));
    std::string firstMark = readFile(folder.at("shared/korvane/_chrono"));
    // The second user finds neither the first's mark nor the planted one.
    EXPECT_EQ(runProgram(tool, {"-ms"}, environment, asSecond).out, notStarted);
    EXPECT_EQ(runProgram(tool, {}, environment, asSecond).out, "");
    EXPECT_TRUE(holdsOnlyDigits(readFile(temporaryMarkFolder(second) + "/_chrono")));
    EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment, asSecond).out));
    EXPECT_EQ(readFile(folder.at("home/.cache/korvane/_chrono")), "1000");
    EXPECT_EQ(readFile(folder.at("shared/korvane/_chrono")), firstMark);
    EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment, asFirst).out));
    EXPECT_FALSE(pathExists(folder.at("shared/korvane/_chrono")));
}

// Root running with a user's HOME and runtime folder (sudo -E, su without -) makes
// nothing of root's in them: the user's programs would lose their cache. Root's
// mark lands in root's own place.
TEST_F(toolCopy, rootWithAnotherUsersHomeMakesNothingThere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can run with another user's folders";
    folder.makeFolder("bin/_chrono/taken"); // the tool's folder takes no mark
    folder.makeFolder("alice/home");
    folder.makeFolder("alice/run");
    for (const char* place : {"alice/home", "alice/run"}) {
        chown(folder.at(place).c_str(), unprivilegedUser, unprivilegedUser);
        chmod(folder.at(place).c_str(), 0700);
    }
    auto environment = this->environment(
        {"HOME=" + folder.at("alice/home"), "XDG_RUNTIME_DIR=" + folder.at("alice/run")});
    EXPECT_EQ(runProgram(tool, {}, environment).out, "");
    EXPECT_FALSE(pathExists(folder.at("alice/home/.cache")));
    EXPECT_FALSE(pathExists(folder.at("alice/run/korvane")));
    EXPECT_TRUE(holdsOnlyDigits(readFile(temporaryMarkFolder(0) + "/_chrono")));
    EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment).out));
    EXPECT_EQ(runProgram(tool, {"-ms"}, environment).out, notStarted);
}

// A shared runtime folder (mode 1777) in which another user made a korvane folder
// that all may read: it is not this user's, so a start goes on to the next place,
// and the readout finds the mark there.
TEST_F(toolCopy, anotherUsersReadableMarkFolderInASharedRuntimeFolderIsPassedOver) {
    if (geteuid() != 0)
        GTEST_SKIP() << "two users can only be had as root";
    folder.openToAll();
    folder.makeFolder("shared/korvane");
    chmod(folder.at("shared").c_str(), 01777);
    chown(folder.at("shared/korvane").c_str(), unprivilegedUser - 1, unprivilegedUser - 1);
    chmod(folder.at("shared/korvane").c_str(), 0755);
    folder.makeFolder("bin/_chrono/taken"); // the tool's folder takes no mark
    runOptions_t asUser;
    asUser.user = unprivilegedUser;
    auto environment = this->environment({"XDG_RUNTIME_DIR=" + folder.at("shared")});
    EXPECT_EQ(runProgram(tool, {}, environment, asUser).out, "");
    EXPECT_FALSE(pathExists(folder.at("shared/korvane/_chrono")));
    EXPECT_TRUE(holdsOnlyDigits(readFile(temporaryMarkFolder(unprivilegedUser) + "/_chrono")));
    EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, environment, asUser).out));
    EXPECT_EQ(runProgram(tool, {"-ms"}, environment, asUser).out, notStarted);
}

// An ordinary user with none of XDG_RUNTIME_DIR, HOME and TMPDIR, whose tool folder
// is not the user's: the mark lies in /tmp/korvane-<user id>.
TEST_F(toolCopy, withNoPlaceNamedTheMarkLiesInTheSystemsTemporaryFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's tool folder can only be had as root";
    folder.openToAll();
    runOptions_t asUser;
    asUser.user = unprivilegedUser;
    std::string marks = "/tmp/korvane-" + std::to_string(unprivilegedUser);
    std::filesystem::remove(marks + "/_chrono");
    bool there = pathExists(marks);
    EXPECT_EQ(runProgram(tool, {}, cleanEnvironment(), asUser).out, "");
    EXPECT_FALSE(pathExists(timeFile));
    EXPECT_TRUE(holdsOnlyDigits(readFile(marks + "/_chrono")));
    EXPECT_TRUE(isMillisecondsLine(runProgram(tool, {"-ms"}, cleanEnvironment(), asUser).out));
    EXPECT_FALSE(pathExists(marks + "/_chrono"));
    if (!there) // the system's temporary folder is left as the case found it
        std::filesystem::remove(marks);
}

TEST_F(toolCopy, twoUsersOfOneToolInARootsFolderKeepTheirMarksApart) {
    if (geteuid() != 0)
        GTEST_SKIP() << "two users can only be had as root";
    // The tool lies where only root may write, as a package installs it.
    folder.openToAll();
    chmod(folder.at("bin").c_str(), 0755);
    const uid_t users[] = {unprivilegedUser, unprivilegedUser - 1};
    std::vector<std::unique_ptr<TempFolder>> homes;
    std::vector<std::vector<std::string>> environments;
    std::vector<runOptions_t> asUser(2);
    for (int k = 0; k < 2; ++k) {
        homes.push_back(std::make_unique<TempFolder>());
        chown(homes[k]->path().c_str(), users[k], users[k]);
        environments.push_back(cleanEnvironment());
        environments[k].push_back("HOME=" + homes[k]->path());
        asUser[k].user = users[k];
    }
    auto run = [&](int k, const std::vector<std::string>& arguments) {
        return runProgram(tool, arguments, environments[k], asUser[k]).out;
    };
    EXPECT_EQ(run(0, {}), "");
    EXPECT_EQ(run(1, {"-ms"}), notStarted);
    EXPECT_EQ(run(1, {}), "");
    EXPECT_TRUE(isMillisecondsLine(run(0, {"-ms"})));
    EXPECT_EQ(run(0, {"-ms"}), notStarted);
    EXPECT_TRUE(isMillisecondsLine(run(1, {"-ms"})));
    EXPECT_FALSE(pathExists(timeFile));
}

TEST_F(toolCopy, aTimeFileTheUserMayNotReadIsNoStartAndStays) {
    runOptions_t options;
    if (geteuid() == 0) {
        folder.openToAll();
        chmod(folder.at("bin").c_str(), 0777); // the user may delete what is there
        options.user = unprivilegedUser;
    }
    folder.write("bin/_chrono", "1797906883182");
    chmod(timeFile.c_str(), geteuid() == 0 ? 0600 : 0);
    for (const char* readout : {"-s", "-ms"}) {
        auto result = run({readout}, options);
        EXPECT_EQ(result.out, notStarted) << readout;
        EXPECT_EQ(result.err, "") << readout;
        chmod(timeFile.c_str(), 0600);
        EXPECT_EQ(readFile(timeFile), "1797906883182") << readout;
        chmod(timeFile.c_str(), geteuid() == 0 ? 0600 : 0);
    }
}

namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(toolCopy, startsAndReadoutsAtOnceTakeOneWholeMarkOnce) {
    const int together = 4;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> starts;
        for (int i = 0; i < together; ++i)
            starts.emplace_back([&] { EXPECT_EQ(run({}).out, ""); });
        for (auto& start : starts)
            start.join();
        EXPECT_TRUE(holdsOnlyDigits(readFile(timeFile))) << readFile(timeFile);
        EXPECT_EQ(namesIn(folder.at("bin")),
                  (std::vector<std::string>{"_chrono", "korvane_chrono"}));

        std::vector<std::string> answers(together);
        std::vector<std::thread> readouts;
        for (int i = 0; i < together; ++i)
            readouts.emplace_back([&, i] { answers[i] = run({"-ms"}).out; });
        for (auto& readout : readouts)
            readout.join();
        int times = 0;
        for (const auto& answer : answers) {
            EXPECT_TRUE(isMillisecondsLine(answer) || answer == notStarted) << answer;
            times += isMillisecondsLine(answer) ? 1 : 0;
        }
        EXPECT_EQ(times, 1);
        EXPECT_EQ(namesIn(folder.at("bin")), std::vector<std::string>{"korvane_chrono"});
    }
}

TEST_F(toolCopy, aFolderNamedLikeTheTimeFileIsLeftAlone) {
    folder.write("bin/_chrono/inside", "kept");
    EXPECT_EQ(run({}).out, "");
    EXPECT_TRUE(isMillisecondsLine(run({"-ms"}).out)); // the user's folder took the mark
    EXPECT_EQ(run({"-s"}).out, notStarted);
    EXPECT_EQ(readFile(folder.at("bin/_chrono/inside")), "kept");
    EXPECT_EQ(namesIn(folder.at("bin")), (std::vector<std::string>{"_chrono", "korvane_chrono"}));
}

TEST_F(toolCopy, aClosedLogNeverEndsTheBuildStep) {
    runOptions_t readerGone;
    readerGone.outputReaderGone = true;
    EXPECT_EQ(run({}).status, 0);
    for (const char* argument : {"-ms", "-s", "-v", "?", "--no-such-word"}) {
        auto result = run({argument}, readerGone);
        EXPECT_EQ(result.status, 0) << argument;
        EXPECT_EQ(result.err, "") << argument;
    }
}

namespace {

// What one run prints, started as plainly as a make file starts it: many runs a
// second, for cases where the runs themselves race.
std::string runPlainly(const std::string& tool, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{tool};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {path, nullptr};
    int output[2];
    if (pipe(output) != 0)
        return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t child;
    bool started = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), envp) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    std::string printed;
    char buffer[256];
    ssize_t count;
    while ((count = read(output[0], buffer, sizeof buffer)) > 0)
        printed.append(buffer, count);
    close(output[0]);
    if (started)
        waitpid(child, nullptr, 0);
    return printed;
}

} // namespace

TEST_F(toolCopy, aReadoutNeverMeasuresAStartThatCameAfterIt) {
    // Starts and readouts of many builds at once, for about two seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::atomic<int> readouts{0};
    std::vector<std::thread> builds;
    for (int build = 0; build < 16; ++build)
        builds.emplace_back([&, build] {
            while (std::chrono::steady_clock::now() < end) {
                std::string printed =
                    runPlainly(tool, build % 2 == 0 ? std::vector<std::string>{"-ms"}
                                                    : std::vector<std::string>{});
                long long milliseconds = 0;
                if (readMilliseconds(printed, milliseconds)) {
                    EXPECT_GE(milliseconds, 0) << printed;
                    ++readouts;
                }
            }
        });
    for (auto& build : builds)
        build.join();
    EXPECT_GT(readouts, 100);
}

TEST_F(toolCopy, aFileLeftByAKilledStartUnderTheSameIdIsReplaced) {
    runOptions_t asTheFirstProcess;
    asTheFirstProcess.prepareChild = becomeTheFirstProcessOfAPidNamespace;
    SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(asTheFirstProcess.prepareChild);
    // A start with id 1 that was ended between writing its mark aside and renaming it.
    folder.write("bin/_chrono.1.new", "1234");
    EXPECT_EQ(run({}, asTheFirstProcess).out, "");
    EXPECT_TRUE(holdsOnlyDigits(readFile(timeFile))) << readFile(timeFile);
    EXPECT_NE(readFile(timeFile), "1234");
    EXPECT_EQ(namesIn(folder.at("bin")), (std::vector<std::string>{"_chrono", "korvane_chrono"}));
    EXPECT_TRUE(isMillisecondsLine(run({"-ms"}, asTheFirstProcess).out));
}

// A start or a readout ended by a signal at any moment leaves no file aside: the
// signals that end it wait while an aside file exists, and end it once it is gone.
TEST_F(toolCopy, aStartOrAReadoutEndedAtAnyMomentLeavesNoFileAside) {
    unsigned seed = 20270101;
    for (int round = 0; round < 400; ++round) {
        bool readout = round % 2 == 1;
        if (readout && !pathExists(timeFile))
            run({});
        runOptions_t ended;
        int delay = static_cast<int>(rand_r(&seed) % 1500);
        ended.started = [delay](pid_t program) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            kill(program, SIGTERM);
        };
        run(readout ? std::vector<std::string>{"-ms"} : std::vector<std::string>{}, ended);
        for (const auto& name : namesIn(folder.at("bin")))
            ASSERT_TRUE(name == "_chrono" || name == "korvane_chrono")
                << name << " left by the " << (readout ? "readout" : "start") << " of round "
                << round << ", ended after " << delay << " µs";
    }
}

// With KORVANE_EXPLAIN, the stopwatch tells on standard error where its mark went or
// came from, and why it passed other places over; what it prints is the same, and
// without it nothing is written to standard error.
TEST_F(lockedToolFolder, askedWhyTheStopwatchTellsWhereItsMarkLies) {
    const std::string bin = folder.at("bin") + "/";
    // Beside the tool, the caller; where the tool's folder takes none, the user (as
    // root, an ordinary user in root's folder).
    const runOptions_t asTheCaller;
    const std::string own = temporaryMarkFolder(asRoot ? unprivilegedUser : geteuid());
    enum mark_e { noMark, aMark };
    struct {
        std::string label;
        bool readout, locked;
        mark_e before;
        std::vector<std::string> expected;
    } cases[] = {
        {"a start beside the tool",
         false,
         false,
         noMark,
         {"the tool's folder " + bin, "mark left in the tool's folder"}},
        {"a readout beside the tool",
         true,
         false,
         aMark,
         {"the tool's folder " + bin, "the tool's folder: its mark taken"}},
        {"a start where the tool's folder takes none",
         false,
         true,
         noMark,
         {"the tool's folder takes no mark: no new file may be made there, nor a time file of "
          "the user's rewritten",
          "passed over the runtime folder: XDG_RUNTIME_DIR names no absolute path",
          "passed over the cache folder: neither XDG_CACHE_HOME nor HOME names an absolute path",
          "the user's mark folder " + own, "mark left in the user's mark folder"}},
        {"its readout",
         true,
         true,
         aMark,
         {"the tool's folder holds no time file of the user's", "the user's mark folder " + own,
          "the user's mark folder: its mark taken"}},
        {"a readout without a mark",
         true,
         true,
         noMark,
         {"the tool's folder holds no time file of the user's",
          "passed over " + own + ": it is not there (a readout makes none)"}},
    };
    for (const auto& c : cases) {
        const runOptions_t& as = c.locked ? options : asTheCaller;
        std::vector<std::string> arguments =
            c.readout ? std::vector<std::string>{"-ms"} : std::vector<std::string>{};
        auto meet = [&] { // the mark the case's run is to meet, or none
            lock(c.locked);
            runProgram(tool, {"-ms"}, environment(), as);
            std::filesystem::remove_all(own);
            if (c.before == aMark)
                runProgram(tool, {}, environment(), as);
        };
        meet();
        auto plain = runProgram(tool, arguments, environment(), as);
        meet();
        auto explained = runProgram(tool, arguments, environment({"KORVANE_EXPLAIN=1"}), as);
        EXPECT_EQ(plain.err, "") << c.label;
        EXPECT_EQ(isMillisecondsLine(explained.out), isMillisecondsLine(plain.out)) << c.label;
        EXPECT_EQ(explained.out.empty(), plain.out.empty()) << c.label;
        size_t from = 0;
        for (const auto& line : c.expected) {
            size_t at = explained.err.find("korvane_chrono: " + line + "\n", from);
            EXPECT_NE(at, std::string::npos) << c.label << ": " << line << "\nexplained:\n"
                                             << explained.err;
            if (at != std::string::npos)
                from = at + line.size();
        }
        lock(false);
    }
}

// A start that makes the user's cache folder and its mark folder in it tells of the
// mark folder it used, not of one passed over on the way.
TEST_F(lockedToolFolder, askedWhyAStartThatMakesTheCacheFolderTellsOfItOnce) {
    folder.makeFolder("home");
    if (asRoot)
        chown(folder.at("home").c_str(), unprivilegedUser, unprivilegedUser);
    const std::string marks = folder.at("home/.cache/korvane");
    lock(true);
    auto start = runProgram(
        tool, {}, environment({"HOME=" + folder.at("home"), "KORVANE_EXPLAIN=1"}), options);
    lock(false);
    EXPECT_NE(start.err.find("korvane_chrono: the user's mark folder " + marks + "\n"),
              std::string::npos)
        << start.err;
    EXPECT_EQ(start.err.find("passed over " + marks), std::string::npos) << start.err;
    EXPECT_TRUE(pathExists(marks + "/_chrono"));
}
