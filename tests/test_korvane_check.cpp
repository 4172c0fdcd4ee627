// korvane_check as a build runs it: the built program, a clean environment,
// real folders, and its exact output.
#include "CheckRun.h"
#include "DialogBox.h"
#include "HttpServer.h"
#include "Namespaces.h"
#include "TestSupport.h"
#include "ZenityReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>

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
// The most of one text that a dialog shows, in bytes, before the "…" of its cut.

// In a run's child: closes the standard streams whose bits are set in closed (1 input,
// 2 output, 4 error).
bool closeTheStreams(int closed) {
    // Bit n stands for stream n, so 5 closes input and error (1 + 4) and leaves output open. The
    // result of close is not looked at, and the function returns true so that it can end the chain
    // of a prepareChild.
    for (int stream = 0; stream < 3; ++stream)
        if (closed & (1 << stream))
            close(stream);
    return true;
}

std::string warningBlock(const std::string& installed) {
    return "korvane_check\n\nWARNING\tkorvane not tested with this version of Xcode (6.0.0 ~ "
           "7.9.9 required, " +
           installed + " installed)\n\n";
}

// The case's variables go on top of cleanEnvironment, so the output does not depend on what the
// tester has set. PROJECT_FILE_PATH is not among the defaults: a case that leaves it out gets the
// "not found" block and status 1.
processResult_t runCheck(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& variables = {}) {
    // Port 9 on 127.0.0.1 refuses at once: no case asks the real web site.
    std::vector<std::string> environment = cleanEnvironment();
    environment.push_back("KORVANE_WEBSITE=http://127.0.0.1:9");
    environment.insert(environment.end(), variables.begin(), variables.end());
    return runProgram(KORVANE_CHECK_PATH, arguments, environment);
}

// A user folder (the temporary folder itself) with a project in its Documents.
class userFolder : public ::testing::Test {
  protected:
    // The check takes the user folder from the project path up to its third slash. The fixture
    // therefore needs a temporary folder exactly two levels below the root:
    // /tmp/x/Documents/Blink/Blink.xcodeproj gives /tmp/x.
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
        {{"-v"}, versionLine},     {{"-version"}, versionLine},
        {{"-vx"}, versionLine},    {{"-verbose", "?"}, versionLine},
        {{"?"}, helpBlock},        {{"?x"}, helpBlock},
        {{"??", "-v"}, helpBlock}, {{"--version"}, versionLine},
    };
    for (const auto& c : cases) {
        auto result = runCheck(c.arguments, {"PROJECT_FILE_PATH=/Users/name/Blink.xcodeproj"});
        EXPECT_EQ(result.out, c.expected) << c.arguments[0];
        EXPECT_EQ(result.status, 0) << c.arguments[0];
    }
}

// -h and --help tell how to use the tool after the kit's help block; ? is the kit's
// own answer, the block alone.
TEST(commandLine, dashHAndDashDashHelpTellHowToUseTheTool) {
    for (const char* word : {"-h", "--help"}) {
        auto result = runCheck({word}, {});
        expectHelpThenUsage(result.out, helpBlock, "korvane_check");
        EXPECT_NE(result.out.find("https://korvane.example.org"), std::string::npos);
        EXPECT_EQ(result.status, 0) << word;
    }
    EXPECT_EQ(runCheck({"?"}, {}).out, helpBlock);
}

// Each build's help tells what that build does: the one without the update check
// names no web site, no query and no offer; the one with it, what steers its query.
TEST(commandLine, eachBuildsHelpTellsWhatThatBuildDoes) {
    auto help = [](const char* program) {
        return runProgram(program, {"--help"}, {"PATH=/usr/bin:/bin"}).out;
    };
    std::string asking = help(KORVANE_CHECK_PATH),
                notAsking = help(KORVANE_CHECK_NO_UPDATE_CHECK_PATH);
    expectHelpThenUsage(notAsking, helpBlock, "korvane_check");
    // Each phrase is sought in both texts, so a word on this list may not appear in the help of
    // the build without the update check, even in passing.
    for (const char* phrase : {"KORVANE_WEBSITE", "KORVANE_NO_UPDATE_CHECK", "the web site,",
                               "release query", "offers a newer release", "http_proxy", "dialog"}) {
        EXPECT_NE(asking.find(phrase), std::string::npos) << phrase;
        EXPECT_EQ(notAsking.find(phrase), std::string::npos) << phrase;
    }
    // The phrase spans a line break, so wrapping this paragraph of the help differently makes the
    // case fail.
    EXPECT_NE(notAsking.find("never\nasks the web site and never offers a release"),
              std::string::npos)
        << notAsking;
    for (const std::string& text : {asking, notAsking})
        EXPECT_NE(text.find("  PATH "), std::string::npos);
}

// So does each build's page: the one without the update check documents no query,
// no dialog and none of their settings.
TEST(commandLine, eachBuildsPageTellsWhatThatBuildDoes) {
    std::string asking = readCheckedPage(KORVANE_PAGES "/asking/korvane_check.1"),
                notAsking = readCheckedPage(KORVANE_PAGES "/not-asking/korvane_check.1");
    for (const char* phrase :
         {"three releases", "release.php", "KORVANE_WEBSITE", "KORVANE_NO_UPDATE_CHECK",
          "http_proxy", "The marker line", "The dialog", "zenity", "WAYLAND_DISPLAY",
          "TemplateIcon.icns", "Go to Download", "\n.B CI\n", "sent with the release query"}) {
        EXPECT_NE(asking.find(phrase), std::string::npos) << phrase;
        EXPECT_EQ(notAsking.find(phrase), std::string::npos) << phrase;
    }
    for (const char* phrase : {"two releases", "This copy was built with KORVANE_UPDATE_CHECK=OFF",
                               "Where rm, head and grep are found.\n"}) {
        EXPECT_EQ(asking.find(phrase), std::string::npos) << phrase;
        EXPECT_NE(notAsking.find(phrase), std::string::npos) << phrase;
    }
    for (const std::string& page : {asking, notAsking})
        for (const char* phrase :
             {"PROJECT_FILE_PATH", "Project Template", "SIGCHLD", ".SH EXIT STATUS"})
            EXPECT_NE(page.find(phrase), std::string::npos) << phrase;
}

TEST(commandLine, anyOtherArgumentRunsNormally) {
    // The inner braces are argument lists: {} passes no argument, {""} one empty argument. -hx is
    // not help although -vx was a version, because -h counts only as a whole word, and -H and -V
    // show that case matters. Without a project in the environment each run ends in the "not
    // found" block.
    for (std::vector<std::string> arguments :
         std::vector<std::vector<std::string>>{{}, {""}, {"-"}, {"-hx"}, {"-H"}, {"v"}, {"-V"}}) {
        auto result = runCheck(arguments);
        EXPECT_EQ(result.out, notFoundBlock);
        EXPECT_EQ(result.status, 1);
    }
}

TEST(startUp, warnsAboutAnUntestedXcodeRelease) {
    // The value is read as two digits of major release, one of minor and one of patch: 1000 is
    // 10.0.0 and 0599 is 5.9.9. The text abc reads as 0.0.0 and so warns. The range includes its
    // lower end, 0600.
    struct {
        std::string value, expected;
    } cases[] = {
        {"0800", warningBlock("8.0.0")},
        {"1000", warningBlock("10.0.0")},
        {"0599", warningBlock("5.9.9")},
        {"abc", warningBlock("0.0.0")},
        {"0730", ""},
        {"0600", ""},
    };
    for (const auto& c : cases) {
        // The project path is set but leads nowhere, which is enough to keep the "not found" block
        // away: that block answers an unset variable, not a missing folder. So an empty output
        // means that no warning was given.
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
    // Neighbours that a wrong path or a pattern would catch: a file in a sibling folder, a file
    // whose name begins with the obsolete folder's, and a file inside the project.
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
    // The library is named and holds the obsolete folder, yet nothing is removed: the run ends at
    // the missing project before it gets to the removal.
    auto result = runCheck({}, {"USER_LIBRARY_DIR=" + home.at("Library")});
    EXPECT_EQ(result.out, notFoundBlock);
    EXPECT_EQ(readFile(home.at(obsoleteFolder + "/keep")), "kept");
}

TEST(startUp, aUserFolderWithQuotesAndDollarsIsRemovedLiterally) {
    // The folder's name holds both kinds of quotes, two forms of command substitution, a variable
    // and something like an option. A shell that interpreted them would create pwned or miss the
    // folder.
    TempFolder home(" it's \"$(touch pwned)\" `touch pwned` $HOME -r");
    home.write(obsoleteFolder + "/file", "x");
    home.write("Library/keep", "kept");
    runOptions_t inHome;
    // The run works in home, so that a pwned created by an expanded command would land where the
    // last line looks for it.
    inHome.folder = home.path();
    auto result =
        runProgram(KORVANE_CHECK_PATH, {},
                   {"PATH=/usr/bin:/bin", "PROJECT_FILE_PATH=" + home.at("Blink.xcodeproj"),
                    "KORVANE_WEBSITE=http://127.0.0.1:9"},
                   inHome);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(pathExists(home.at(obsoleteFolder)));
    EXPECT_EQ(readFile(home.at("Library/keep")), "kept");
    EXPECT_FALSE(pathExists(home.at("pwned")));
}

// A user folder that is empty or resolves to the root would name /Library at the
// root of the file system. Each run sees a root of its own, made up in the case's
// folder, that holds the obsolete template folder there and in one user's folder.
TEST(startUp, aUserFolderAtTheRootRemovesNothingThere) {
    TempFolder root;
    makeRootFolder(root.path());
    root.write(obsoleteFolder + "/keep", "kept");
    root.write("Users/name/" + obsoleteFolder + "/keep", "kept");
    // With its root changed the child sees only what lies in this folder, so the program is copied
    // there and started as /korvane_check.
    writeScript(root.at("korvane_check"), readFile(KORVANE_CHECK_PATH));
    std::string rootPath = root.path();
    runOptions_t inItsOwnRoot;
    inItsOwnRoot.prepareChild = [&] {
        return enterNamespacesOfItsOwn() && changeRootTo(rootPath.c_str());
    };
    SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(inItsOwnRoot.prepareChild);
    auto runFor = [&](const std::string& file) {
        return runProgram("/korvane_check", {},
                          {"PATH=/usr/bin:/bin", "PROJECT_FILE_PATH=" + file,
                           "KORVANE_WEBSITE=http://127.0.0.1:9"},
                          inItsOwnRoot);
    };
    // Paths whose part before the third slash is empty, too short or leads back to the root:
    // "///x/y/Blink.xcodeproj" gives "//", and "/Users/../x/Blink.xcodeproj" gives "/Users/..",
    // which is the root again. None of them counts as a missing project, not even the empty one,
    // so the status is 0.
    for (std::string file :
         {"", "/", "/Volumes", "//", "///Blink.xcodeproj", "///x/y/Blink.xcodeproj", "/./",
          "/Users/../x/Blink.xcodeproj", "/Users/.."}) {
        auto result = runFor(file);
        EXPECT_EQ(result.status, 0) << file << ": " << result.err;
        EXPECT_EQ(readFile(root.at(obsoleteFolder + "/keep")), "kept") << file;
    }
    EXPECT_EQ(readFile(root.at("Users/name/" + obsoleteFolder + "/keep")), "kept");
    // The counter-check: with an ordinary path in the same root the user's folder is removed, so
    // the files kept above were spared by choice and not because nothing could be removed here.
    runFor("/Users/name/Blink.xcodeproj");
    EXPECT_FALSE(pathExists(root.at("Users/name/" + obsoleteFolder)));
    EXPECT_EQ(readFile(root.at(obsoleteFolder + "/keep")), "kept");
}

TEST_F(checkRun, whenNoNoticeAppliesNothingIsPrinted) {
    auto result = run({"BOARD_TAG=uno"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    // One query is sent, with the board as tag and the project's release as ver. The scripted
    // zenity writes zenity.record when it is started, so a missing record means that no dialog was
    // shown.
    EXPECT_EQ(service.targets(),
              std::vector<std::string>{"/release.php?tag=uno&ver=4.1.0&val=check"});
    EXPECT_FALSE(pathExists(home.at("zenity.record")));
}

TEST_F(checkRun, aMultiSketchBoardPrintsTheBanners) {
    // Case counts and so does a trailing space: neither cc2650stk_ble nor "CC2650STK_BLE " is
    // taken for the board. The fixture's web site has nothing newer, so the banners come without a
    // report.
    struct {
        std::string board;
        bool multiSketch;
    } cases[] = {
        {"MSP-EXP432P401R", true}, {"lpcc3200EMT", true},
        {"CC2650STK_BLE", true},   {"RBLcc3200EMT", true},
        {"RBLWiFiMiniEMT", true},  {"cc2650stk_ble", false},
        {"CC2650STK_BLE ", false}, {"", false},
    };
    for (const auto& c : cases) {
        auto result = run({"BOARD_TAG=" + c.board});
        EXPECT_EQ(result.out, c.multiSketch ? openingBanner + closingBanner : "") << c.board;
    }
}

TEST_F(checkRun, aProjectOlderThanItsTemplatePrintsTheBanners) {
    // The template is at 4.1.0. 4.0.10 is older although its digits strung together, 4010, exceed
    // 410, so releases are compared field by field. A project newer than its template causes no
    // notice.
    setProject("4.0.0");
    EXPECT_EQ(run().out, openingBanner + closingBanner);
    setProject("4.0.10");
    EXPECT_EQ(run().out, openingBanner + closingBanner);
    setProject("4.2.0");
    EXPECT_EQ(run().out, "");
}

TEST_F(checkRun, aNewReleaseIsReported) {
    answer = answerFor("4.2.0");
    auto result = run({"BOARD_TAG=uno"});
    EXPECT_EQ(result.out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner);
    EXPECT_EQ(result.status, 0);
    // A newer release alone brings the report but no dialog; the dialog needs a project's first
    // build as well.
    EXPECT_FALSE(pathExists(home.at("zenity.record")));
}

TEST_F(checkRun, releasesAreOrderedAsVersions) {
    enum printed_e { nothing, banners, report };
    struct {
        std::string projectRelease, templateRelease, newRelease;
        printed_e printed;
        std::string shownNew = "", shownProject = "4.1.0"; // as the report writes them
    } cases[] = {
        {"4.1.0", "4.9.0", "4.10.0", report},
        {"4.1.0", "9.9.9", "10.4.5", report},
        {"4.1.0", "4.1.0", "4.1.0.1", report},
        {"4.1.0", "4.1.0", "4.1.0", nothing},
        {"4.1.0", "4.10.0", "4.9.0", banners}, // the template is newer than the project
        {"4.1.0", "410", "4.2.0", report},
        {"4.1.0", "420", "4.2.0", banners},
        {"4.1.0", "4.1.0", "420", report, "4.2.0"},
        {"4.1.0", "4.2.0", "420", banners},
        {"4.1", "4.1", "4.1.0", report, "4.1.0", "4.1"},
        {"4.1.0", "4.1", "4.1.0", report},
        {"4.1", "4.1", "4.1", nothing, "", "4.1"},
    };
    for (const auto& c : cases) {
        setProject(c.projectRelease);
        setTemplate(c.templateRelease);
        answer = answerFor(c.newRelease);
        std::string shownNew = c.shownNew.empty() ? c.newRelease : c.shownNew;
        // The heading shows the dotted form, but the message line repeats the release as the web
        // site wrote it: 420 gives "New release 4.2.0" above "release 420".
        std::string reported = "---- New release " + shownNew + " available ----\nDec 01, 2026 " +
                               "release " + c.newRelease + " " + bullet + " Faster uploads\n" +
                               installedLine(c.shownProject);
        std::string expected = c.printed == nothing   ? ""
                               : c.printed == banners ? openingBanner + closingBanner
                                                      : openingBanner + reported + closingBanner;
        EXPECT_EQ(run().out, expected)
            << c.projectRelease << " / " << c.templateRelease << " / " << c.newRelease;
    }
}

// A web site whose lines end with CR LF: the release the user has is not new, and
// no carriage return reaches the report, the token last in its line or not.
TEST_F(checkRun, anAnswerWithCarriageReturnsReadsAsOneWithout) {
    const std::string marker = "korvane " + bullet + " Dec 01, 2026 " + bullet + " release ";
    // A first build prints the banners even without news, so the runs below have output, and a
    // carriage return taken as part of the release would show as a report and a dialog.
    markFirstBuild();
    setProject("4.2.0");
    setTemplate("4.2.0");
    for (std::string body : {"<html>\r\n" + marker + "4.2.0\r\n</html>\r\n", marker + "4.2.0\r",
                             marker + "4.2.0 " + bullet + " Faster\r\n"}) {
        answer = body;
        EXPECT_EQ(run().out, openingBanner + closingBanner) << body; // a first build's
        EXPECT_FALSE(pathExists(home.at("zenity.record"))) << body;
    }
    setProject("4.1.0");
    setTemplate("4.1.0");
    // A date field shorter than its 12 bytes, the line ending with CR LF.
    answer = "korvane " + bullet + " release 500\r\n";
    EXPECT_EQ(run().out.find('\r'), std::string::npos);
    answer = marker + "4.2.0\r\n";
    // The marker line ends at the release and has no note, so the message repeats "release 4.2.0"
    // where the note would stand.
    EXPECT_EQ(run().out, openingBanner + "---- New release 4.2.0 available ----\nDec 01, 2026 " +
                             "release 4.2.0 " + bullet + " release 4.2.0\n" +
                             installedLine("4.1.0") + closingBanner);
    EXPECT_EQ(dialogArguments().at(1), "--title=A new release 4.2.0 is available");
    // The same answer with LF and with CR LF gives the same report, byte for byte, and
    // the same dialog: the carriage return is no part of the line.
    // (A line whose date field runs to its end would carry the CR into the report.)
    for (const std::string& line :
         {marker + "4.2.0 " + bullet + " Faster uploads", "korvane " + bullet + " release 500"}) {
        std::vector<std::string> reports, dialogs;
        for (const char* end : {"\n", "\r\n"}) {
            answer = "<p>" + std::string(end) + line + end + "</p>" + end;
            reports.push_back(run().out);
            dialogs.push_back(dialogArguments().at(2));
        }
        EXPECT_EQ(reports[1], reports[0]) << line;
        EXPECT_EQ(dialogs[1], dialogs[0]) << line;
    }
}

// A terminal showing the build log would obey them: erase the banner, move up.
TEST_F(checkRun, controlBytesFromTheWebSiteNeverReachTheLog) {
    const std::string mark = "\xEF\xBF\xBD";
    const std::string marker = "korvane " + bullet + " Dec 01, 2026 " + bullet + " release ";
    // token and note are what the web site sends, the other two what the log shows. A control
    // character becomes one mark whatever its length, so the two bytes C2 9B give one, while bytes
    // that are not UTF-8 give one mark each, four for F4 90 80 80. Only the escape byte itself is
    // replaced: "[2K" after it stays as plain text. Some literals are split because a hex escape
    // would swallow the digits that follow.
    struct {
        std::string token, note, shownToken, shownNote;
    } cases[] = {
        {"4.2.0\x1b[2K\x1b[1A\x1b[2K\b\b\v", "Faster",
         "4.2.0" + mark + "[2K" + mark + "[1A" + mark + "[2K" + mark + mark + mark, "Faster"},
        {"4.2.0", "Fast\x1b]0;title\a\x7f\f", "4.2.0",
         "Fast" + mark + "]0;title" + mark + mark + mark},
        {"4.2.0\xC2\x9B"
         "2J",
         "\xC2\x9B"
         "1A up",
         "4.2.0" + mark + "2J", mark + "1A up"},
        // Bytes that are no UTF-8: a lone CSI (0x9B), a cut sequence, an overlong
        // slash, a surrogate, beyond U+10FFFF, and a lead byte at the very end.
        {"4.2.0\x9b"
         "2J",
         "\x9b"
         "31mred \xE2\x80 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE2",
         "4.2.0" + mark + "2J",
         mark + "31mred " + mark + mark + " " + mark + mark + " " + mark + mark + mark + " " +
             mark + mark + mark + mark + " " + mark},
        // Direction controls would turn the check's own words around, and a line
        // separator breaks a line.
        {"4.2.0\xE2\x80\xAE",
         "\xE2\x81\xA6"
         "right\xE2\x81\xA9 \xE2\x80\xA8next",
         "4.2.0" + mark, mark + "right" + mark + " " + mark + "next"},
    };
    for (const auto& c : cases) {
        answer = marker + c.token + " " + bullet + " " + c.note + "\n";
        auto result = run();
        EXPECT_EQ(result.out, openingBanner + "---- New release " + c.shownToken +
                                  " available ----\nDec 01, 2026 release " + c.shownToken + " " +
                                  bullet + " " + c.shownNote + "\n" + installedLine("4.1.0") +
                                  closingBanner)
            << c.token << c.note;
        // Read as unsigned char, since bytes from 0x80 up would be negative where char is signed
        // and would fail the comparison.
        for (unsigned char byte : result.out)
            EXPECT_TRUE(byte >= 0x20 || byte == '\n') << static_cast<int>(byte);
        // The loop cannot see this control: both of its bytes are above 0x20. It has to be sought
        // as a pair.
        EXPECT_EQ(result.out.find("\xC2\x9B"), std::string::npos);
        EXPECT_TRUE(isWellFormedUtf8(result.out)) << "a byte that is no UTF-8";
    }
}

TEST_F(checkRun, aThreeDigitProjectReleaseIsAskedForAndShownDotted) {
    setProject("410");
    answer = answerFor("4.2.0");
    EXPECT_EQ(run().out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner);
    // The query carries the dotted form too. Without BOARD_TAG the tag parameter is still sent,
    // with nothing after the equals sign.
    EXPECT_EQ(service.targets().back(), "/release.php?tag=&ver=4.1.0&val=check");
}

TEST_F(checkRun, theFirstBuildOffersTheNewReleaseInADialog) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    home.write(project + "/Utilities/TemplateIcon.icns", appleIcon());
    auto result = run();
    EXPECT_EQ(result.out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner);
    // The arguments are compared as a whole, order included. --no-wrap leaves the line breaks to
    // the check, which is why "Faster" and "uploads" are parted by a line feed here but not in the
    // log.
    EXPECT_EQ(
        dialogArguments(),
        (std::vector<std::string>{
            "--question", "--title=A new release 4.2.0 is available",
            "--text=<b>A new release 4.2.0 is available</b>\n\nDec 01, 2026 release 4.2.0 " +
                bullet + " Faster\nuploads\n\nProject uses release 4.1.0",
            "--ok-label=Go to Download", "--cancel-label=Ignore", "--width=480", "--no-wrap",
            "--timeout=5", "--window-icon=" + home.at(project + "/Utilities/TemplateIcon.icns")}));
    EXPECT_EQ(browserArguments(), std::vector<std::string>{website + "/download"});
}

// In the log, only the web site's text is held to UTF-8; the kit's own bytes stay.
TEST_F(checkRun, aStrayByteInADialogTextShowsAsAReplacementAndTheLogKeepsTheKitsBytes) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    // A project release with a byte of Latin-1, a date of fewer than 12 bytes whose
    // cut splits the bullet after it, and a note with markup characters.
    home.write(project + "/Makefiles/About.mk", "KORVANE_RELEASE = 4.0\xE9\nKORVANE_MESSAGE = x\n");
    // The date field is 12 bytes: "Dec 1, 202 " fills 11, so the twelfth is the first of the three
    // bytes of the bullet. That lone byte shows as one replacement mark.
    answer = "korvane " + bullet + " Dec 1, 202 " + bullet + " release 4.2.0 " + bullet + " <b>&\n";
    markFirstBuild();
    auto result = run();
    const std::string mark = "\xEF\xBF\xBD";
    // The byte E9 comes from the project's own file and passes into the log unchanged, while in
    // the dialog text below it becomes a mark, and the note's markup characters are escaped there.
    EXPECT_EQ(result.out, openingBanner + "---- New release 4.2.0 available ----\n" +
                              "Dec 1, 202 " + mark + " release 4.2.0 " + bullet + " <b>&\n" +
                              "---- Release 4.0\xE9 installed ----\n" + closingBanner);
    EXPECT_EQ(dialogArguments().at(2),
              "--text=<b>A new release 4.2.0 is available</b>\n\nDec 1, 202 " + mark +
                  " release 4.2.0 " + bullet + " &lt;b&gt;&amp;\n\nProject uses release 4.0" +
                  mark);
}

// Whatever the web site's note holds, zenity (its unescaping, then its markup) draws
// it as written, below the header in bold; the log keeps its bytes, but for a
// control byte, which it shows as the dialog does.
TEST_F(checkRun, aNoteFromTheWebSiteIsDrawnAsWrittenAndNeverAsMarkup) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    SKIP_UNLESS_ZENITY_CAN_BE_READ();
    // At 240000 bytes the note exceeds what Linux takes as one argument of a program, 131072 bytes
    // with pages of 4 KiB, so the dialog only starts if its text is cut. The log still holds the
    // note whole.
    const std::string longNote(240 * 1000, 'n');
    const std::string ellipsis = "\xE2\x80\xA6";
    // Zenity undoes backslash escapes before it reads the markup, so a note can hide a sign from
    // plain markup escaping: \046 is the octal code of &, \074 of < and \076 of >. One token holds
    // a null byte; its length of 6 is given because the string would otherwise end there.
    struct {
        std::string token, note;
        std::string drawnToken = ""; // as the dialog and the log show it, where it differs
    } cases[] = {
        {"4.2.0", "R\\046D boards"},
        {"4.2.0", "\\074span size=\\042xx-large\\042 foreground=\\042red\\042\\076URGENT "
                  "\\074a href=\\042http://evil.example/\\042\\076click here\\074/a\\076"},
        {"4.2.0", "a \\\\ b"},
        {"4.2.0", "ends with \\"},
        {"4.2.0", "\\t tab"},
        {"4.2.0", "<b>bold</b> & 'a'"},
        {std::string("4.2\0.0", 6), "zero", "4.2\xEF\xBF\xBD.0"},
        {"4.2.0", longNote},
    };
    for (const auto& c : cases) {
        // Without this a case whose dialog fails to start would be judged by the record of the
        // case before.
        std::filesystem::remove(home.at("zenity.record"));
        markFirstBuild();
        answer = "korvane " + bullet + " Dec 01, 2026 " + bullet + " release " + c.token + " " +
                 bullet + " " + c.note + "\n";
        std::string token = c.drawnToken.empty() ? c.token : c.drawnToken;
        const std::string message = "Dec 01, 2026 release " + token + " " + bullet + " " + c.note;
        auto result = run();
        EXPECT_EQ(result.out, openingBanner + "---- New release " + token + " available ----\n" +
                                  message + "\n" + installedLine("4.1.0") + closingBanner)
            << c.note.substr(0, 40);
        // The size is tested first, so a missing dialog fails the next assertion with a message
        // and does not read beyond the list. The number 7 there and below is the length of
        // "--text=".
        std::string text = dialogArguments().size() > 2 ? dialogArguments()[2] : "";
        ASSERT_EQ(text.compare(0, 7, "--text="), 0) << c.note.substr(0, 40) << ": no dialog";
        zenityReading_t reading = readAsZenity(text.substr(7));
        // In the dialog's lines, the longest note cut by them.
        std::string header =
            makeDialogText("A new release " + token + " is available", mostHeaderLines);
        // The expected text is cut by makeDialogText itself, so this case tests that the text
        // survives zenity's two readings, not where the cut falls.
        std::string shown = makeDialogText("Dec 01, 2026 release " + token + " " + bullet + " " +
                                               c.note + "\n\nProject uses release 4.1.0",
                                           mostMessageLines);
        EXPECT_TRUE(reading.readable) << c.note.substr(0, 40) << ": " << reading.error;
        EXPECT_EQ(reading.drawn, header + "\n\n" + shown) << c.note.substr(0, 40);
        EXPECT_EQ(reading.spans, std::vector<markupSpan_t>{boldHeaderSpan(header)});
    }
}

// The build log shows the news while the dialog is up, not only once it closes.
TEST_F(checkRun, theLinesBeforeTheDialogAreInTheLogWhileItIsShown) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    options.outputFile = home.at("build.log");
    // This zenity copies the log while the check waits for it. Output to a file is normally held
    // back in a buffer, so the copy is complete only if the check writes its lines out before it
    // starts the dialog.
    writeScript(home.at("bin/zenity"),
                "#!/bin/sh\ncp \"" + options.outputFile + "\" \"" + home.at("seen.log") + "\"\n");
    run();
    // The line with the installed release and the closing banner are not there yet; the check
    // writes them once the dialog has ended.
    EXPECT_EQ(readFile(home.at("seen.log")), openingBanner + newReleaseLines("4.2.0"));
    EXPECT_EQ(readFile(home.at("build.log")),
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner);
}

// A build tool may start the check with some of its streams closed, and hand it
// descriptors it never marked close-on-exec (a shell's 9<): the dialog program
// still gets /dev/null as input and output, a pipe for its complaints, and nothing
// more. find, which the stand-in becomes, lists them, less its own (its output
// file, its folder listing, the working folder it keeps).
TEST_F(checkRun, theDialogGetsExactlyItsThreeStreamsWhateverTheCheckWasGiven) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    // exec makes find take the place of the shell, so no descriptor of the shell is listed.
    // -mindepth 1 leaves out the listed folder itself, and the ! -lname tests drop the descriptors
    // that find holds for its own work. The complaint on standard error comes first and must not
    // disturb the answer.
    writeScript(home.at("bin/zenity"),
                "#!/bin/sh\necho '(zenity) Gtk-WARNING: a complaint' >&2\n"
                "exec find /proc/self/fd/ -mindepth 1 ! -lname '/proc/*' ! -lname '" +
                    home.at("descriptors") + "' ! -lname '" + home.path() + "' -fprintf '" +
                    home.at("descriptors") + "' '%f %l\\n'\n");
    answer = answerFor("4.2.0");
    markFirstBuild();
    options.folder = home.path();
    for (int closed = 0; closed < 8; ++closed) {
        std::filesystem::remove(home.at("descriptors"));
        std::filesystem::remove(home.at("xdg-open.record"));
        options.prepareChild = [closed] {
            int handedDown = open("/dev/null", O_RDONLY);
            // dup2 leaves close-on-exec off on descriptor 9, as a shell does. The streams are
            // closed last: open takes the lowest free number, so after closing them /dev/null
            // would itself become a standard stream.
            return handedDown >= 0 && dup2(handedDown, 9) == 9 && closeTheStreams(closed);
        };
        auto result = run();
        EXPECT_EQ(result.status, 0) << closed;
        std::string listed = readFile(home.at("descriptors"));
        // Each /dev/null line has 12 characters with its line feed and "2 pipe:" has 7, 31
        // together; the pipe's number that follows can differ from run to run. Three line feeds
        // mean that nothing else was handed down.
        EXPECT_EQ(listed.substr(0, 31), "0 /dev/null\n1 /dev/null\n2 pipe:") << closed;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << closed << ": " << listed;
        EXPECT_EQ(browserArguments(), std::vector<std::string>{website + "/download"}) << closed;
    }
}

// No program the check starts (the browser opener, rm, head and grep) gets a
// descriptor of the check's but its three streams: a build log's pipe handed down
// would stay open as long as the browser runs. So in a first build that starts
// them all, in an ordinary one that starts the opener alone, and where the
// descriptors cannot be listed (no /proc, as in a build chroot).
TEST_F(checkRun, theProgramsTheCheckStartsGetTheirStreamsAlone) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    // The programs listed are the ones whose descriptors the case examines. The last case preloads
    // a library that refuses opendir on /dev/fd, so the check has to manage without a list of its
    // descriptors; in a build with AddressSanitizer the extra option is needed because that
    // runtime otherwise insists on being loaded first.
    struct {
        std::string label;
        std::vector<std::string> programs;
        std::vector<std::string> variables;
    } cases[] = {
        {"after rm, head and grep", {"xdg-open", "rm", "head", "grep"}, {}},
        {"alone", {"xdg-open"}, {}},
#ifdef KORVANE_SLOW_CALL_PRELOAD
        {"alone, where /dev/fd cannot be listed",
         {"xdg-open"},
         {
             std::string("LD_PRELOAD=") + KORVANE_SLOW_CALL_PRELOAD,
             "KORVANE_REFUSED_CALL=opendir",
             "KORVANE_SLOW_PATH=/dev/fd",
#ifdef KORVANE_SANITIZED
             "ASAN_OPTIONS=verify_asan_link_order=0",
#endif
         }},
#endif
    };
    answer = answerFor("4.2.0");
    markFirstBuild();
    options.folder = home.path();
    options.prepareChild = [] {
        // Leaves both ends of a pipe open, at the numbers pipe chose and again at 7 and 8, none of
        // them close-on-exec. Should the check hand one down, it appears in a program's list.
        int log[2];
        return pipe(log) == 0 && dup2(log[1], 7) == 7 && dup2(log[0], 8) == 8;
    };
    for (const auto& c : cases) {
        // More than one program means the case that needs rm, head and grep. Without About.mk the
        // project's release is sought in Step2.mk, and the obsolete folder gives rm something to
        // do. The cleaning before it matters because the rm script below only lists descriptors
        // and removes nothing.
        bool all = c.programs.size() > 1;
        setProject("4.1.0");
        std::filesystem::remove(home.at(project + "/Makefiles/Step2.mk"));
        std::filesystem::remove_all(home.at("Library/Developer/Xcode/Templates/Project Template"));
        if (all) {
            std::remove(home.at(project + "/Makefiles/About.mk").c_str());
            home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
            home.makeFolder("Library/Developer/Xcode/Templates/Project Template");
        }
        for (const auto& program : c.programs) {
            std::string record = home.at(program + ".descriptors");
            std::filesystem::remove(record);
            writeScript(home.at("bin/" + program),
                        "#!/bin/sh\nexec find /proc/self/fd/ -mindepth 1 ! -lname '/proc/*' ! "
                        "-lname '" +
                            record + "' ! -lname '" + home.path() + "' -fprintf '" + record +
                            "' '%f\\n'\n");
        }
        EXPECT_EQ(run(c.variables).status, 0) << c.label;
        for (const auto& program : c.programs) {
            // The browser opener may outlive the check, so its list is waited for and not read at
            // once.
            std::string listed = readWhenWritten(home.at(program + ".descriptors"), 2000);
            std::vector<std::string> descriptors;
            for (size_t start = 0; start < listed.size(); start = listed.find('\n', start) + 1)
                descriptors.push_back(listed.substr(start, listed.find('\n', start) - start));
            std::sort(descriptors.begin(), descriptors.end());
            EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}))
                << program << ", " << c.label;
        }
    }
}

// What the browser opener says goes nowhere: the build log holds the report alone.
TEST_F(checkRun, whatTheBrowserOpenerSaysNeverReachesTheLog) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    // Besides complaining on both streams, this opener records its arguments, each ended by a null
    // byte, so that browserArguments can show that it did run.
    writeScript(home.at("bin/xdg-open"), "#!/bin/sh\necho 'xdg-open: no method available'\n"
                                         "echo 'xdg-open: no method available' >&2\n"
                                         "printf '%s\\0' \"$@\" > \"" +
                                             home.at("xdg-open.record") + "\"\n");
    answer = answerFor("4.2.0");
    markFirstBuild();
    auto result = run();
    EXPECT_EQ(result.out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(browserArguments(), std::vector<std::string>{website + "/download"});
}

TEST_F(checkRun, aDownloadPageSetForTheBuildIsOpenedWhateverTheWebSite) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    checkProgram = KORVANE_CHECK_OWN_PAGE_PATH; // built with its own download page
    answer = answerFor("4.2.0");
    markFirstBuild();
    auto result = run();
    EXPECT_EQ(result.out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner);
    EXPECT_EQ(browserArguments(),
              std::vector<std::string>{"http://downloads.example.test/korvane"});
}

TEST_F(checkRun, theDialogsAnswerDecidesWhetherTheBrowserOpens) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    // Status 0 is consent and 1 is Ignore. 5 is zenity's status for a dialog that ran out of time,
    // and it counts as consent; 2 stands for a dialog that failed and opens nothing.
    struct {
        std::string exit;
        bool opens;
    } cases[] = {{"0", true}, {"1", false}, {"5", true}, {"2", false}};
    for (const auto& c : cases) {
        std::remove(home.at("xdg-open.record").c_str());
        auto result = run({"ZENITY_EXIT=" + c.exit});
        EXPECT_EQ(result.out,
                  openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner)
            << c.exit;
        EXPECT_EQ(browserArguments().size(), c.opens ? 1u : 0u) << c.exit;
    }
}

TEST_F(checkRun, withoutABrowserTheBuildLogStaysClean) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    std::remove(home.at("bin/xdg-open").c_str());
    // PATH is narrowed to the folder of scripts, so that no opener installed on the system is
    // found in place of the deleted one.
    auto result = run({"PATH=" + home.at("bin") + ":/nonexistent"});
    EXPECT_EQ(result.out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(dialogArguments().empty());
}

TEST_F(checkRun, noDialogWithoutADisplayOrOnABuildServer) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    std::string expected =
        openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner;
    // CI counts as soon as it is set, even if empty, whereas an empty DISPLAY counts as no
    // display. In these cases the report is the same; only the dialog is left out.
    for (std::string variable : {"CI=true", "CI=", "DISPLAY="}) {
        auto result = run({variable});
        EXPECT_EQ(result.out, expected) << variable;
        EXPECT_LT(result.seconds, 2) << variable;
    }
    EXPECT_FALSE(pathExists(home.at("zenity.record")));
    EXPECT_TRUE(browserArguments().empty());
}

TEST_F(checkRun, aFirstBuildAloneOrWithoutANewReleasePrintsTheBanners) {
    markFirstBuild();
    EXPECT_EQ(run().out, openingBanner + closingBanner);
    EXPECT_FALSE(pathExists(home.at("zenity.record")));
}

TEST_F(checkRun, aProjectWithoutAReleaseStillAsks) {
    std::remove(home.at(project + "/Makefiles/About.mk").c_str());
    // Nothing newer than the template: no notice, though no project release was read.
    EXPECT_EQ(run({"BOARD_TAG=uno"}).out, "");
    answer = answerFor("4.2.0");
    EXPECT_EQ(run({"BOARD_TAG=uno"}).out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("") + closingBanner);
    // A project release that cannot be read does not keep the check from asking: ver is sent
    // empty, and the comparison rests on the template's release.
    EXPECT_EQ(service.targets().back(), "/release.php?tag=uno&ver=&val=check");
}

// A check built without the update check (as a distribution builds it) never asks
// the web site and never offers a release; the template's and the project's
// notices are as before.
TEST_F(checkRun, aCheckBuiltWithoutTheUpdateCheckNeverAsksAndNeverOffers) {
    checkProgram = KORVANE_CHECK_NO_UPDATE_CHECK_PATH;
    answer = answerFor("4.2.0");
    markFirstBuild();
    EXPECT_EQ(run().out, openingBanner + closingBanner);
    // This file marks a first build. With it gone, the banners of the second run come from the
    // older project and the board, and the empty setting shows that it cannot turn the query on in
    // this build.
    std::remove(home.at(project + "/Utilities/korvane_prepare").c_str());
    setProject("4.0.0");
    auto result = run({"BOARD_TAG=MSP-EXP432P401R", "KORVANE_NO_UPDATE_CHECK="});
    EXPECT_EQ(result.out, openingBanner + closingBanner);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(service.targets(), std::vector<std::string>{});
    EXPECT_FALSE(pathExists(home.at("zenity.record")));
    EXPECT_FALSE(pathExists(home.at("xdg-open.record")));
}

TEST_F(checkRun, theUpdateCheckTurnedOffSendsNoQueryAndReportsTheRest) {
    answer = answerFor("4.2.0");
    markFirstBuild();
    EXPECT_EQ(run({"KORVANE_NO_UPDATE_CHECK=1"}).out, openingBanner + closingBanner);
    setProject("4.0.0");
    auto result = run({"KORVANE_NO_UPDATE_CHECK=yes", "BOARD_TAG=uno"});
    EXPECT_EQ(result.out, openingBanner + closingBanner);
    EXPECT_EQ(result.err, "");
    // Neither run has reached the web site, although a newer release was waiting there; the single
    // query counted at the end comes from the last run.
    EXPECT_EQ(service.targets(), std::vector<std::string>{});
    EXPECT_FALSE(pathExists(home.at("zenity.record")));
    // Set but empty, it turns nothing off.
    std::remove(home.at(project + "/Utilities/korvane_prepare").c_str());
    EXPECT_EQ(run({"KORVANE_NO_UPDATE_CHECK="}).out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.0.0") + closingBanner);
    EXPECT_EQ(service.targets().size(), 1u);
}

TEST_F(checkRun, withoutATemplateOnlyTheBannersCanShow) {
    // The new release is measured against the template's. With the template gone, 4.2.0 has
    // nothing to be newer than and is not reported, while a first build, with or without a
    // multi-sketch board, still brings the banners.
    std::filesystem::remove_all(home.at(templateFolder));
    answer = answerFor("4.2.0");
    EXPECT_EQ(run().out, "");
    markFirstBuild();
    EXPECT_EQ(run().out, openingBanner + closingBanner);
    EXPECT_EQ(run({"BOARD_TAG=CC2650STK_BLE"}).out, openingBanner + closingBanner);
}

TEST_F(checkRun, anEmptyProjectNameLeavesTheBannersEmpty) {
    answer = answerFor("4.2.0");
    EXPECT_EQ(run({"PROJECT_NAME="}).out, "==== Check project  ====\n" + newReleaseLines("4.2.0") +
                                              installedLine("4.1.0") +
                                              "==== Project  checked ====\n");
    // PROJECT is not used as a substitute for an empty PROJECT_NAME. The opening banner with its
    // two blanks and its line feed is 25 characters long.
    EXPECT_EQ(run({"PROJECT_NAME=", "PROJECT=Other"}).out.substr(0, 25),
              "==== Check project  ====\n");
}

TEST_F(checkRun, theProjectsReferenceNamesTheTemplate) {
    answer = answerFor("4.0.0");
    home.write(project + "/Makefiles/About.mk",
               "KORVANE_RELEASE = 4.0.0\nKORVANE_REFERENCE = korvane-energia\n");
    // The project is at 4.0.0, older than the fixture's usual template at 4.1.0. No output
    // therefore shows that the template named by the reference, also at 4.0.0, was used.
    home.write("Library/Developer/Xcode/Templates/korvane/korvane-energia.xctemplate/Makefiles/"
               "About.mk",
               "KORVANE_RELEASE = 4.0.0\n");
    EXPECT_EQ(run().out, "");
    // A reference made of path parts is not followed: the banners show that the project is again
    // compared with a newer template.
    home.write(project + "/Makefiles/About.mk",
               "KORVANE_RELEASE = 4.0.0\nKORVANE_REFERENCE = ../korvane/korvane+.xctemplate/..\n");
    EXPECT_EQ(run().out, openingBanner + closingBanner);
}

TEST_F(checkRun, releasesComeFromStepTwoAndAboutTextWithoutAboutMake) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    std::remove(home.at(project + "/Makefiles/About.mk").c_str());
    std::remove(home.at(templateFolder + "/Makefiles/About.mk").c_str());
    home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 410\n");
    home.write(templateFolder + "/Makefiles/Step2.mk", "RELEASE_NOW := 410\n");
    home.write(templateFolder + "/About/About.txt",
               "korvane\nkorvane " + bullet + " Nov 01, 2026 " + bullet + " Autumn\n");
    answer = answerFor("4.2.0");
    markFirstBuild();
    // Whichever standard streams the build closed: a file the check opens never
    // takes their place, to be read by the search of Step2.mk as its input.
    for (int closed : {0, 1, 2, 4, 7}) {
        std::filesystem::remove(home.at("zenity.record"));
        options.prepareChild = [closed] { return closeTheStreams(closed); };
        auto result = run();
        EXPECT_EQ(result.status, 0) << closed;
        // With the bit of value 2 set the run had no standard output to collect, so only the
        // status and the dialog can be judged.
        if ((closed & 2) == 0) {
            EXPECT_EQ(result.out, openingBanner + newReleaseLines("4.2.0") +
                                      installedLine("4.1.0") + closingBanner)
                << closed;
        }
        // The dialog shows the project's release as the file has it, 410, while the log writes it
        // dotted as 4.1.0.
        EXPECT_EQ(dialogArguments().at(2), "--text=<b>A new release 4.2.0 is available</b>\n\n"
                                           "Dec 01, 2026 release 4.2.0 " +
                                               bullet +
                                               " Faster\nuploads\n\nProject uses release 410")
            << closed;
    }
}

TEST(example, theBundledProjectShowsItsReport) {
    TempFolder home;
    // The check runs on a copy, so nothing it removes or writes can alter the bundled example.
    std::filesystem::copy(KORVANE_EXAMPLES, home.path(), std::filesystem::copy_options::recursive);
    std::string answer = readFile(home.at("release-answer.txt"));
    HttpServer service(
        [&](int connection, const std::string&) { sendReply(connection, 200, answer); });
    auto result = runProgram(KORVANE_CHECK_PATH, {},
                             {"PATH=/usr/bin:/bin", "XCODE_VERSION_ACTUAL=0730",
                              "PROJECT_FILE_PATH=" + home.at("Blink/Blink.xcodeproj"),
                              "PROJECT_NAME=Blink", "USER_LIBRARY_DIR=" + home.at("Library"),
                              "BOARD_TAG=uno", "KORVANE_WEBSITE=" + service.address()});
    // Xcode 7.3.0 lies in the tested range and so adds no warning. The project is at 4.0.0, which
    // shows both in the line on the installed release and as ver in the query.
    EXPECT_EQ(result.out, "==== Check project Blink ====\n"
                          "---- New release 4.2.0 available ----\n"
                          "Dec 01, 2026 release 4.2.0 \xE2\x80\xA2 Board support for the winter\n"
                          "---- Release 4.0.0 installed ----\n"
                          "==== Project Blink checked ====\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(service.targets(),
              std::vector<std::string>{"/release.php?tag=uno&ver=4.0.0&val=check"});
}

namespace {

// The lines a run explained, each without its "korvane_check: " and line feed; a
// line that does not begin so is kept whole, to fail the case.
std::vector<std::string> explainedLines(const std::string& err) {
    std::vector<std::string> lines;
    const std::string prefix = "korvane_check: ";
    for (size_t start = 0; start < err.size();) {
        // The last line may lack its line feed: substr then takes the rest, and start moves to the
        // end of err so that the loop stops. A first line "korvane_check: a" followed by "b" gives
        // "a" and "(not explained) b".
        size_t end = err.find('\n', start);
        std::string line = err.substr(start, end == std::string::npos ? end : end - start);
        lines.push_back(line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size())
                                                                    : "(not explained) " + line);
        start = end == std::string::npos ? err.size() : end + 1;
    }
    return lines;
}

} // namespace

// With KORVANE_EXPLAIN, the check tells on standard error what it read and decided,
// in the order it did it, and why; standard output is what it is without it, and
// without it nothing is written to standard error.
TEST_F(checkRun, askedWhyTheCheckTellsWhatItReadAndDecided) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    const std::string obsolete = home.at("Library/Developer/Xcode/Templates/Project Template");
    const std::string aboutMake = home.at(project + "/Makefiles/About.mk");
    const std::string templateAbout = home.at(templateFolder + "/Makefiles/About.mk");
    const std::string query = "/release.php?tag=&ver=4.1.0&val=check";
    // A server without a handler: the runs against it get no reply and last until the fetch
    // reaches its bound.
    HttpServer silent(nullptr, false);
    auto newRelease = [&] { answer = answerFor("4.2.0"); };
    // How a case is run: with the fixture's project, with that project marked as a first build, or
    // without the project variables.
    enum build_e { anotherBuild, aFirstBuild, noProject };
    // expected need not list all the lines that a run explains, only some of them in their order.
    // The strings are put together once, before the first case runs, so they rest on the fixture's
    // paths and not on what prepare changes.
    struct {
        std::string label;
        std::function<void()> prepare;
        std::vector<std::string> variables;
        std::vector<std::string> expected; // in this order, among the lines explained
        build_e build = anotherBuild;
    } cases[] = {
        {"nothing to report",
         [] {},
         {"XCODE_VERSION_ACTUAL=0730"},
         {"Xcode release 7.3.0 (XCODE_VERSION_ACTUAL 0730) is within the tested range 6.0.0 ~ "
          "7.9.9",
          "project file " + home.at("Documents/Blink/Blink.xcodeproj") +
              " (PROJECT_FILE_PATH), project folder " + home.at(project),
          "user folder " + home.path() + " (the project file's path up to its third \"/\")",
          "obsolete template folder " + obsolete + " is not there",
          "web site " + website + " (KORVANE_WEBSITE)",
          "project release 4.1.0 from " + aboutMake + ", its KORVANE_RELEASE line",
          "template folder " + home.at(templateFolder) + " (in USER_LIBRARY_DIR)",
          "template release 4.1.0 from " + templateAbout + ", its KORVANE_RELEASE line",
          "asked " + website + query, "answer with status 200: its marker line gives release 4.1.0",
          "the web site's release 4.1.0 is not newer than the template's 4.1.0",
          "no report: no notice applies", "no dialog: no newer release to offer"}},
        {"an untested Xcode, the obsolete folder, a board of several sketches",
         [&] { home.write("Library/Developer/Xcode/Templates/Project Template/x", "x"); },
         {"XCODE_VERSION_ACTUAL=0800", "BOARD_TAG=CC2650STK_BLE"},
         {"Xcode release 8.0.0 (XCODE_VERSION_ACTUAL 0800) is outside the tested range 6.0.0 ~ "
          "7.9.9",
          "obsolete template folder " + obsolete + " removed",
          "notice: the board CC2650STK_BLE (BOARD_TAG) runs several sketches at once",
          "report: the banners alone"}},
        {"no project",
         [] {},
         {},
         {"XCODE_VERSION_ACTUAL is not set: no Xcode release to check",
          "PROJECT_FILE_PATH is not set: no project to check"},
         noProject},
        {"a newer template, and releases from nowhere",
         [&] {
             // With this change About.mk exists but has no release line, and the search ends
             // there; the message names that file and not Step2.mk. The next case has neither file
             // and names both.
             setTemplate("4.2.0");
             home.write(project + "/Makefiles/About.mk", "KORVANE_MESSAGE = x\n");
         },
         {},
         {"no project release: " + aboutMake + " has no KORVANE_RELEASE line",
          "template release 4.2.0 from " + templateAbout + ", its KORVANE_RELEASE line"}},
        {"no kit file",
         [&] { std::filesystem::remove(aboutMake); },
         {},
         {"no project release: neither " + aboutMake + " nor " +
          home.at(project + "/Makefiles/Step2.mk") + " is a file the check may read"}},
        {"no query",
         [] {},
         {"KORVANE_NO_UPDATE_CHECK=1"},
         {"no release query: KORVANE_NO_UPDATE_CHECK is set"}},
        {"a silent web site",
         [] {},
         {"KORVANE_WEBSITE=" + silent.address()},
         {"asked " + silent.address() + query, "no answer within the second, the fetch's bound"}},
        {"another scheme",
         [] {},
         {"KORVANE_WEBSITE=ftp://127.0.0.1:9"},
         {"no fetch: only http and https addresses are asked"}},
        {"no marker line",
         [&] { answer = "<html>Korvane 4.2.0</html>"; },
         {},
         {"answer with status 200: it holds no marker line"}},
        {"through a proxy",
         [] {},
         {"http_proxy=" + website, "KORVANE_WEBSITE=http://kit.test"},
         {"asked http://kit.test" + query + " through the proxy that http_proxy names",
          "answer with status 200: its marker line gives release 4.1.0"}},
        {"through a proxy, with exemptions",
         [] {},
         {"http_proxy=" + website, "KORVANE_WEBSITE=http://kit.test", "NO_PROXY=elsewhere.test"},
         {"asked http://kit.test" + query +
          " through the proxy that http_proxy names, unless no_proxy exempts the address"}},
        {"a new release, not a first build",
         [&] { answer = answerFor("4.2.0"); },
         {},
         {"notice: the web site's release 4.2.0 is newer than the template's 4.1.0",
          "report: the banners and the new release", "no dialog: not a project's first build"}},
        {"a first build on a build server",
         newRelease,
         {"CI=true"},
         {"notice: a first build (" + home.at(project) + "/Utilities/korvane_prepare is there)",
          "no dialog: CI is set, and a build server has nobody to answer it"},
         aFirstBuild},
        {"no display",
         newRelease,
         {"DISPLAY="},
         {"dialog offered: A new release 4.2.0 is available",
          "dialog not shown: there is no display (DISPLAY and WAYLAND_DISPLAY are unset or "
          "empty)",
          "download page not opened"},
         aFirstBuild},
        {"no dialog program",
         [&] {
             answer = answerFor("4.2.0");
             // Removing the script is not enough where a real zenity is installed, so the case
             // also narrows PATH to the folder of scripts.
             std::filesystem::remove(home.at("bin/zenity"));
         },
         {"PATH=" + home.at("bin")},
         {"dialog not shown: zenity could not be started (none on PATH?)",
          "download page not opened"},
         aFirstBuild},
        {"a failing dialog program",
         newRelease,
         {"ZENITY_EXIT=3"},
         {"dialog not shown: zenity ended with status 3", "download page not opened"},
         aFirstBuild},
        {"the dialog ignored",
         newRelease,
         {"ZENITY_EXIT=1"},
         {"dialog answered: Ignore", "download page not opened"},
         aFirstBuild},
        {"the dialog left to its time",
         newRelease,
         {"ZENITY_EXIT=5"},
         {"dialog left unanswered for its time, taken as Go to Download",
          "download page " + website + "/download opened with xdg-open"},
         aFirstBuild},
        {"the dialog answered",
         newRelease,
         {},
         {"dialog answered: Go to Download",
          "download page " + website + "/download opened with xdg-open"},
         aFirstBuild},
        {"control bytes from the web site",
         [&] {
             answer = "korvane " + bullet + " Dec 01, 2026 " + bullet + " release 4.2.0\x1b[2J " +
                      bullet + " x\n";
         },
         {},
         {"answer with status 200: its marker line gives release 4.2.0\xEF\xBF\xBD[2J"}},
    };
    for (auto& c : cases) {
        std::vector<std::string> asking = c.variables;
        asking.push_back("KORVANE_EXPLAIN=1");
        auto runIt = [&](const std::vector<std::string>& variables) {
            // Prepared again for each run, since a run can use up what it finds: the first of the
            // two removes the obsolete folder, and the second must report the removal as well.
            c.prepare();
            if (c.build == aFirstBuild)
                markFirstBuild();
            // Without a project the program is started directly, with the case's variables as its
            // environment, because run would supply the fixture's project.
            return c.build == noProject ? runProgram(checkProgram, {}, variables, options)
                                        : run(variables);
        };
        auto plain = runIt(c.variables);
        auto explained = runIt(asking);
        // The run without KORVANE_EXPLAIN is the measure for the other: same output, same status,
        // and an empty standard error of its own.
        EXPECT_EQ(explained.out, plain.out) << c.label;
        EXPECT_EQ(explained.status, plain.status) << c.label;
        EXPECT_EQ(plain.err, "") << c.label;
        std::vector<std::string> lines = explainedLines(explained.err);
        for (const auto& line : lines)
            EXPECT_FALSE(holdsTerminalControls(line)) << c.label << ": " << line;
        auto from = lines.begin();
        // Each search starts behind the previous match, which enforces the order but allows other
        // lines in between. A line that is not found leaves from where it was, so the remaining
        // ones are still checked.
        for (const auto& line : c.expected) {
            auto found = std::find(from, lines.end(), line);
            EXPECT_TRUE(found != lines.end()) << c.label << ": " << line << "\nexplained:\n"
                                              << explained.err;
            if (found != lines.end())
                from = found + 1;
        }
        for (const auto& line : lines)
            EXPECT_EQ(line.find("(not explained)"), std::string::npos) << c.label;
        // Back to the fixture's world for the next case.
        setProject("4.1.0");
        setTemplate("4.1.0");
        answer = answerFor("4.1.0");
        std::filesystem::remove(home.at(project + "/Utilities/korvane_prepare"));
        // SetUp runs again to put back what a case took away, such as the zenity script that the
        // "no dialog program" case deletes and the later dialog cases need.
        SetUp();
    }
}
