/*
 * Tests how a tool finds the folder it was started from and which per-user folder it opens for its
 * marks. The helpers turn each answer into a string, with words in angle brackets for answers that
 * no case expects, so that the cases can list plain strings. Files are laid out in a TempFolder,
 * and the tables of folder cases call twice, first allowed to make the folder and then only to
 * find it. The last case calls from a forked child, because it changes the root of the file system
 * and the test process must keep its own.
 */
#include "MarkPlaces.h"
#include "Namespaces.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace {

std::string toolFolderOf(const std::string& firstWord, const char* searchPath) {
    char folder[pathRoom];
    return getToolFolder(firstWord.c_str(), searchPath, folder) ? folder : "<none>";
}

// The folder expected when openUserMarkFolder opened that very folder (the same
// device and inode), "" when it opened none, and "<another folder>" otherwise; the
// descriptor is closed.
std::string userMarkFolder(const userPlaces_t& places, bool make, const std::string& expected) {
    int descriptor = openUserMarkFolder(places, make);
    if (descriptor < 0)
        return "";
    struct stat opened, named;
    // The order of the && chain matters: opened is filled before it is compared, and an empty
    // expected stops the chain before stat, so a folder opened where none should be comes out as
    // "<another folder>" and not as "".
    bool same = fstat(descriptor, &opened) == 0 && !expected.empty() &&
                stat(expected.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
                opened.st_ino == named.st_ino;
    close(descriptor);
    return same ? expected : "<another folder>";
}

// The folder of this test program, as the system names the running program.
std::string testProgramFolder() {
    // Zeroed because readlink writes no terminating null; it gets one byte less than the array, so
    // the last byte stays zero however long the path is.
    char path[4096] = {};
#ifdef __APPLE__
    uint32_t size = sizeof path;
    if (_NSGetExecutablePath(path, &size) != 0)
        path[0] = '\0';
#else
    if (readlink("/proc/self/exe", path, sizeof path - 1) < 0)
        path[0] = '\0';
#endif
    std::string program = path;
    // "/build/tests/run" gives "/build/tests/", with the slash that getToolFolder also keeps.
    // Without a slash rfind returns npos, npos + 1 wraps to 0 and the whole text is returned up to
    // length 0, that is, an empty string.
    return program.substr(0, program.rfind('/') + 1);
}

} // namespace

TEST(getToolFolder, aWordWithASlashNamesItsFolder) {
    EXPECT_EQ(toolFolderOf("./korvane_chrono", "/usr/bin"), "./");
    EXPECT_EQ(toolFolderOf("/opt/kit/bin/korvane_chrono", "/usr/bin"), "/opt/kit/bin/");
    EXPECT_EQ(toolFolderOf("/korvane_chrono", "/usr/bin"), "/");
    EXPECT_EQ(toolFolderOf("kit/korvane_chrono", "/usr/bin"), "kit/");
}

TEST(getToolFolder, aBareNameIsLookedUpAsTheShellDoes) {
    TempFolder folder;
    // Three entries have to be passed over before bin: one that does not exist, one whose file is
    // not executable, and one where the name belongs to a folder. The entry after bin would match
    // too and shows that the first match wins.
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
    // The working folder belongs to the whole process, so the result is kept in found and the old
    // folder restored before the result is judged.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    std::string found = toolFolderOf("korvane_chrono", "/nonexistent::/usr/bin");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(found, "./");
}

TEST(getToolFolder, otherwiseTheRunningProgramsFolder) {
    EXPECT_EQ(toolFolderOf("korvane_chrono", "/nonexistent"), testProgramFolder());
    EXPECT_EQ(toolFolderOf("korvane_chrono", nullptr), testProgramFolder());
    EXPECT_EQ(toolFolderOf("", "/usr/bin"), testProgramFolder());
}

TEST(openUserMarkFolder, isTheFirstOfTheRuntimeTheCacheAndTheTemporaryFolder) {
    TempFolder folder;
    for (const char* name : {"run", "cache", "home", "tmp"})
        folder.makeFolder(name);
    folder.write("aFile", "");
    std::string run = folder.at("run"), cache = folder.at("cache"), home = folder.at("home"),
                tmp = folder.at("tmp"), file = folder.at("aFile"), missing = folder.at("missing");
    // Below the temporary folder the name carries the effective user id, tmp/korvane-1000 for user
    // 1000, while the other places hold a plain korvane.
    std::string ownTemporary = tmp + "/korvane-" + std::to_string(geteuid());
    // The initialisers give the runtime, cache, home and temporary folder in that order. They are
    // pointers into the strings above, so those must outlive the table.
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
         home + KORVANE_CACHE_BELOW_HOME "/korvane"},
        {"a relative cache folder",
         {nullptr, "cache", home.c_str(), tmp.c_str()},
         home + KORVANE_CACHE_BELOW_HOME "/korvane"},
        {"a home that cannot be had",
         {nullptr, nullptr, "/nonexistent", tmp.c_str()},
         ownTemporary},
        {"a relative home", {nullptr, nullptr, "home", tmp.c_str()}, ownTemporary},
        {"nothing but the temporary folder",
         {nullptr, nullptr, nullptr, tmp.c_str()},
         ownTemporary},
    };
    // The cases work in one tree, so several find a folder that an earlier one made: cache/korvane
    // comes from the second case and is met again in the third. Being allowed to make a folder
    // must therefore not fail on one that exists.
    for (const auto& c : cases) {
        EXPECT_EQ(userMarkFolder(c.places, true, c.expected), c.expected) << c.label;
        struct stat status;
        ASSERT_EQ(stat(c.expected.c_str(), &status), 0) << c.label;
        EXPECT_EQ(status.st_mode & 07777, 0700u) << c.label;
        EXPECT_EQ(userMarkFolder(c.places, false, c.expected), c.expected) << c.label;
    }
    EXPECT_FALSE(pathExists(folder.at("run/../korvane"))) << "a relative folder was used";
    EXPECT_FALSE(pathExists(missing));
}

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
    // Home and temporary folder both exist and would do for a call that may make folders, so the
    // empty answer comes from make being false.
    EXPECT_EQ(userMarkFolder(places, false, ""), "");
    EXPECT_FALSE(pathExists(folder.at("home" KORVANE_CACHE_BELOW_HOME)));
    EXPECT_EQ(describeTree(tmp), "");
}

// A folder that is a link, a file, or one that others may write in is never a mark
// folder, whatever stands behind it.
TEST(openUserMarkFolder, neverALinkAFileOrAFolderOthersMayWrite) {
    TempFolder folder;
    folder.makeFolder("elsewhere");
    folder.makeFolder("linked");
    // The link leads to an ordinary folder of the user's own, so the link itself is the reason for
    // refusing it.
    symlink(folder.at("elsewhere").c_str(), folder.at("linked/korvane").c_str());
    folder.write("filed/korvane", "a file");
    folder.makeFolder("open/korvane");
    // The modes are set with chmod because the umask takes bits away from the mode given when a
    // folder is made.
    chmod(folder.at("open/korvane").c_str(), 0777);
    folder.makeFolder("group/korvane");
    chmod(folder.at("group/korvane").c_str(), 0770);
    folder.makeFolder("others/korvane"); // others may write, the group may not
    chmod(folder.at("others/korvane").c_str(), 0707);
    folder.makeFolder("tmp");
    std::string tmp = folder.at("tmp");
    for (const char* runtime : {"linked", "filed", "open", "group", "others"}) {
        std::string path = folder.at(runtime);
        userPlaces_t places;
        places.runtime = path.c_str();
        places.temporary = tmp.c_str();
        std::string ownTemporary = tmp + "/korvane-" + std::to_string(geteuid());
        EXPECT_EQ(userMarkFolder(places, true, ownTemporary), ownTemporary) << runtime;
        EXPECT_EQ(userMarkFolder(places, false, ownTemporary), ownTemporary) << runtime;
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
    pid_t child = fork();
    if (child == 0) {
        userPlaces_t places;
        places.cacheHome = "/cache";
        places.home = "/nonexistent";
        places.temporary = "/nonexistent";
        // The preparation must come first and succeed, or /cache would be looked for below the
        // real root. _exit leaves without running the destructors and exit handlers that the child
        // inherited, the TempFolder's among them.
        _exit(prepare() && openUserMarkFolder(places, true) >= 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Seen from the parent, the child's /cache is the cache folder inside root.
    EXPECT_TRUE(std::filesystem::is_directory(root.at("cache/korvane")));
}
