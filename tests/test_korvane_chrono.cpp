// korvane_chrono as a build step runs it: a copy of the built tool in a
// temporary folder, a clean environment, and its exact output.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string versionLine = "korvane_chrono\t version 4.0.0 for korvane\n";
const std::string helpText = "\nkorvane_chrono \xE2\x80\xA2 Jun 30, 2015 release 4.0.0 \xE2\x80\xA2 "
                             "Support for Arduino 1.6.5 and Energia 17\nAll editions\n\n";
const std::string unknownParameter = "!ERROR\t Unknown parameter\n";
const std::string notStarted = "!ERROR\t chrono not started\n";

class toolCopy : public ::testing::Test {
  protected:
    TempFolder folder;
    std::string tool = folder.at("bin/korvane_chrono");
    std::string timeFile = folder.at("bin/_chrono");

    void SetUp() override { writeScript(tool, readFile(KORVANE_CHRONO_PATH)); }

    processResult_t run(const std::vector<std::string>& arguments, const runOptions_t& options = {}) {
        return runProgram(tool, arguments, cleanEnvironment(), options);
    }
};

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
    EXPECT_TRUE(std::regex_match(readout.out, std::regex("0\\.[2-9] s\n|[1-9]\\.[0-9] s\n")))
        << readout.out;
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
    EXPECT_TRUE(std::regex_match(readout.out, std::regex("[1-9][0-9]{2,3} ms\n"))) << readout.out;
    run({});
    EXPECT_TRUE(std::regex_match(run({"-s", "extra"}).out, std::regex("[0-9]+\\.[0-9] s\n")));
    EXPECT_FALSE(pathExists(timeFile));
}

TEST_F(toolCopy, versionHelpAndUnknownWordsLeaveTheTimeFileAlone) {
    struct {
        std::string argument, expected;
    } cases[] = {
        {"-v", versionLine},       {"-version", versionLine},  {"-vx", versionLine},
        {"?", helpText},           {"??", helpText},           {"-V", unknownParameter},
        {"-?", unknownParameter},  {"", unknownParameter},     {"-s ", unknownParameter},
        {"-S", unknownParameter},  {"ms", unknownParameter},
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
    EXPECT_TRUE(std::regex_match(run({"-ms"}, options).out, std::regex("[0-9]+ ms\n")));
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
    EXPECT_TRUE(std::regex_match(runProgram(tool, {"-ms"}, environment, options).out,
                                 std::regex("[0-9]+ ms\n")));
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

TEST_F(toolCopy, aTimeFileWithoutAMarkIsNoStart) {
    for (std::string content : {"garbage", "", "-", "17979068 83182", "1797906883182\r\n"}) {
        folder.write("bin/_chrono", content);
        EXPECT_EQ(run({"-s"}).out, notStarted) << content;
        EXPECT_FALSE(pathExists(timeFile)) << content;
    }
}

TEST_F(toolCopy, aToolFolderTheUserMayNotWrite) {
    // As root the tool runs as an unprivileged user; otherwise the folder is locked.
    runOptions_t options;
    bool asRoot = geteuid() == 0;
    auto lockFolder = [&](bool locked) {
        if (!asRoot)
            chmod(folder.at("bin").c_str(), locked ? 0555 : 0755);
    };
    if (asRoot) {
        folder.openToAll();
        options.user = unprivilegedUser;
    }
    lockFolder(true);
    auto start = run({}, options);
    EXPECT_EQ(start.out, "");
    EXPECT_FALSE(pathExists(timeFile));
    EXPECT_EQ(run({"-s"}, options).out, notStarted);

    // A mark that the user may read but not delete stays for the next readout.
    lockFolder(false);
    folder.write("bin/_chrono", "1797906883182");
    lockFolder(true);
    auto readout = run({"-ms"}, options);
    EXPECT_TRUE(std::regex_match(readout.out, std::regex("[0-9]+ ms\n"))) << readout.out;
    EXPECT_EQ(readFile(timeFile), "1797906883182");
    EXPECT_EQ(start.err + readout.err, "");
    lockFolder(false);
}
