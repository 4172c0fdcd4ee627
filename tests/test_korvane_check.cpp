// korvane_check as a build runs it: the built program, a clean environment,
// real folders, and its exact output.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

const std::string versionLine = "korvane_check\t version 4.1.0 for korvane\n";
const std::string helpBlock =
    "\nkorvane_check \xE2\x80\xA2 Mar 11, 2016 release 4.1.0 \xE2\x80\xA2 Warnings on Xcode "
    "release\nkorvane edition\n\n";
const std::string notFoundBlock = "korvane_check\n\nERROR\tXcode project not found\n\n\n\n";
const std::string obsoleteFolder = "Library/Developer/Xcode/Templates/Project Template";

std::string warningBlock(const std::string& installed) {
    return "korvane_check\n\nWARNING\tkorvane not tested with this version of Xcode (6.0.0 ~ "
           "7.9.9 required, " +
           installed + " installed)\n\n";
}

processResult_t runCheck(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& variables = {}) {
    std::vector<std::string> environment = cleanEnvironment();
    environment.insert(environment.end(), variables.begin(), variables.end());
    return runProgram(KORVANE_CHECK_PATH, arguments, environment);
}

// A user folder (the temporary folder itself) with a project in its Documents.
class userFolder : public ::testing::Test {
  protected:
    TempFolder home;
    std::string projectFile() const { return home.at("Documents/Blink/Blink.xcodeproj"); }
    std::vector<std::string> projectEnvironment() const {
        return {"PROJECT_FILE_PATH=" + projectFile(), "PROJECT_NAME=Blink"};
    }
};

} // namespace

TEST(commandLine, versionAndHelpAnswerAndStop) {
    struct {
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {{"-v"}, versionLine},          {{"-version"}, versionLine}, {{"-vx"}, versionLine},
        {{"-verbose", "?"}, versionLine}, {{"?"}, helpBlock},          {{"?x"}, helpBlock},
        {{"??", "-v"}, helpBlock},
    };
    for (const auto& c : cases) {
        auto result = runCheck(c.arguments, {"PROJECT_FILE_PATH=/Users/name/Blink.xcodeproj"});
        EXPECT_EQ(result.out, c.expected) << c.arguments[0];
        EXPECT_EQ(result.status, 0) << c.arguments[0];
    }
}

TEST(commandLine, anyOtherArgumentRunsNormally) {
    for (std::vector<std::string> arguments :
         std::vector<std::vector<std::string>>{{}, {""}, {"-"}, {"-h"}, {"v"}, {"-V"}}) {
        auto result = runCheck(arguments);
        EXPECT_EQ(result.out, notFoundBlock);
        EXPECT_EQ(result.status, 1);
    }
}

TEST(startUp, warnsAboutAnUntestedXcodeRelease) {
    struct {
        std::string value, expected;
    } cases[] = {
        {"0800", warningBlock("8.0.0")}, {"1000", warningBlock("10.0.0")},
        {"0599", warningBlock("5.9.9")}, {"abc", warningBlock("0.0.0")},
        {"0730", ""},                    {"0600", ""},
    };
    for (const auto& c : cases) {
        auto result = runCheck({}, {"XCODE_VERSION_ACTUAL=" + c.value,
                                    "PROJECT_FILE_PATH=/nonexistent/name/Blink.xcodeproj"});
        EXPECT_EQ(result.out, c.expected) << c.value;
        EXPECT_EQ(result.status, 0) << c.value;
    }
}

TEST(startUp, aWarningThenAMissingProject) {
    auto result = runCheck({}, {"XCODE_VERSION_ACTUAL=0800"});
    EXPECT_EQ(result.out, warningBlock("8.0.0") + notFoundBlock);
    EXPECT_EQ(result.status, 1);
}

TEST_F(userFolder, theObsoleteTemplateFolderAndNothingElseIsRemoved) {
    home.write(obsoleteFolder + "/Makefiles/About.mk", "KORVANE_RELEASE = 4.0.0\n");
    chmod(home.at(obsoleteFolder + "/Makefiles/About.mk").c_str(), 0444);
    home.write("Library/Developer/Xcode/Templates/korvane/keep", "kept");
    home.write("Library/Developer/Xcode/Templates/Project Template.keep", "kept");
    home.write("Documents/Blink/Blink/Makefiles/keep", "kept");
    auto result = runCheck({}, projectEnvironment());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(pathExists(home.at(obsoleteFolder)));
    EXPECT_EQ(readFile(home.at("Library/Developer/Xcode/Templates/korvane/keep")), "kept");
    EXPECT_EQ(readFile(home.at("Library/Developer/Xcode/Templates/Project Template.keep")), "kept");
    EXPECT_EQ(readFile(home.at("Documents/Blink/Blink/Makefiles/keep")), "kept");
}

TEST_F(userFolder, nothingIsRemovedWhenTheProjectIsNotFound) {
    home.write(obsoleteFolder + "/keep", "kept");
    auto result = runCheck({}, {"USER_LIBRARY_DIR=" + home.at("Library")});
    EXPECT_EQ(result.out, notFoundBlock);
    EXPECT_EQ(readFile(home.at(obsoleteFolder + "/keep")), "kept");
}

TEST(startUp, aUserFolderWithQuotesAndDollarsIsRemovedLiterally) {
    TempFolder home(" it's \"$(touch pwned)\" `touch pwned` $HOME -r");
    home.write(obsoleteFolder + "/file", "x");
    home.write("Library/keep", "kept");
    runOptions_t inHome;
    inHome.folder = home.path();
    auto result = runProgram(KORVANE_CHECK_PATH, {},
                             {"PATH=/usr/bin:/bin", "PROJECT_FILE_PATH=" + home.at("Blink.xcodeproj")},
                             inHome);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(pathExists(home.at(obsoleteFolder)));
    EXPECT_EQ(readFile(home.at("Library/keep")), "kept");
    EXPECT_FALSE(pathExists(home.at("pwned")));
}

// An empty user folder would name /Library at the root of the file system; the
// case runs only where that folder can be made and removed again without harm.
TEST(startUp, anEmptyUserFolderRemovesNothingAtTheRoot) {
    if (geteuid() != 0 || pathExists("/Library"))
        GTEST_SKIP() << "needs root and a machine without /Library";
    std::string rootFolder = "/" + obsoleteFolder;
    std::filesystem::create_directories(rootFolder);
    for (std::string file : {"", "/", "/Volumes"}) {
        auto result = runCheck({}, {"PROJECT_FILE_PATH=" + file});
        EXPECT_EQ(result.status, 0) << file;
        EXPECT_TRUE(pathExists(rootFolder)) << file;
    }
    std::filesystem::remove_all("/Library");
}
