/*
 * Checks how paths, release details and a query address are worked out from environment variables,
 * makefiles, an About.txt file and the reply of a web service. Many tests walk a table of inputs
 * and expected results, printing the input as the failure label. The release tests go mostly
 * through getReleaseAll, which takes a folder for isProject and isTemplate but an address for
 * isNew, and fills a release_t that expectFields compares. Two things outlive a single call: the
 * process environment and the global templateName. The fixtures put these into a known state
 * before a test, and tests that touch other variables must do so themselves.
 */
#include "FileUtilities.h"
#include "HttpServer.h"
#include "TestSupport.h"
#include "main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

class environment : public ::testing::Test {
  protected:
    // GoogleTest runs this before each test of the fixture. The variables belong to the whole
    // process, so values inherited from the caller or set by an earlier test would otherwise
    // decide the results here.
    void SetUp() override {
        for (const char* name :
             {"PROJECT_FILE_PATH", "PROJECT_NAME", "PROJECT", "USER_LIBRARY_DIR"})
            unsetenv(name);
    }
};

} // namespace

// Quotes, outer spaces and line ends are stripped first. The path is then cut at the dot, even one
// in a folder name: /Users/name/kit.old/Blink gives /Users/name/kit. The user folder is
// /Users/name for a longer absolute path, the first piece for name/Blink, and empty for /Volumes
// or the root alone.
TEST_F(environment, projectPathsAreCutFromTheProjectFile) {
    struct {
        const char* value;
        std::string file, path, user;
    } cases[] = {
        {"/Users/name/Documents/Blink/Blink.xcodeproj",
         "/Users/name/Documents/Blink/Blink.xcodeproj", "/Users/name/Documents/Blink/Blink",
         "/Users/name"},
        {" \"/Users/name/Blink.xcodeproj\"\n", "/Users/name/Blink.xcodeproj", "/Users/name/Blink",
         "/Users/name"},
        {"/Users/name", "/Users/name", "/Users/name", "/Users/name"},
        {"/Volumes", "/Volumes", "/Volumes", ""},
        {"Blink.xcodeproj", "Blink.xcodeproj", "Blink", "Blink.xcodeproj"},
        {"name/Blink", "name/Blink", "name/Blink", "name"},
        {"/Users/name/kit.old/Blink", "/Users/name/kit.old/Blink", "/Users/name/kit",
         "/Users/name"},
        {"/Users/na.me/x/y/z", "/Users/na.me/x/y/z", "/Users/na", "/Users/na.me"},
        {"", "", "", ""},
        {"/", "/", "/", ""},
    };
    for (const auto& c : cases) {
        // The final 1 lets setenv replace the value of the previous row. The row with an empty
        // value still expects true, so being set is what counts, not having content.
        setenv("PROJECT_FILE_PATH", c.value, 1);
        std::string file, path, name, user;
        EXPECT_TRUE(getProjectFilePathName(file, path, name, user)) << c.value;
        EXPECT_EQ(file, c.file) << c.value;
        EXPECT_EQ(path, c.path) << c.value;
        EXPECT_EQ(user, c.user) << c.value;
    }
}

// PROJECT_NAME is set on purpose: without PROJECT_FILE_PATH even the name must come back empty.
TEST_F(environment, withoutAProjectFileAllFourAreEmpty) {
    setenv("PROJECT_NAME", "Blink", 1);
    // Starting from "x" tells an output that was cleared from one that was merely left alone.
    std::string file = "x", path = "x", name = "x", user = "x";
    EXPECT_FALSE(getProjectFilePathName(file, path, name, user));
    EXPECT_EQ(file + path + name + user, "");
}

// The steps build on each other: PROJECT alone is used, then PROJECT_NAME overrides it, then both
// are removed. Unlike the file path, the name keeps its spaces and quotes.
TEST_F(environment, theProjectNameComesFromProjectNameOrElseProject) {
    setenv("PROJECT_FILE_PATH", "/Users/name/Blink.xcodeproj", 1);
    std::string file, path, name, user;
    setenv("PROJECT", "FromProject", 1);
    getProjectFilePathName(file, path, name, user);
    EXPECT_EQ(name, "FromProject");
    setenv("PROJECT_NAME", " Taken \"as is\" ", 1);
    getProjectFilePathName(file, path, name, user);
    EXPECT_EQ(name, " Taken \"as is\" ");
    // PROJECT still holds FromProject here, so the empty result shows that a PROJECT_NAME that is
    // set but empty still wins over PROJECT.
    setenv("PROJECT_NAME", "", 1);
    getProjectFilePathName(file, path, name, user);
    EXPECT_EQ(name, "");
    unsetenv("PROJECT_NAME");
    unsetenv("PROJECT");
    // A missing name is no failure; the return value depends on the project file alone.
    EXPECT_TRUE(getProjectFilePathName(file, path, name, user));
    EXPECT_EQ(name, "");
}

TEST_F(environment, theLibraryFolderIsCleaned) {
    // The failing call must also empty the string, so it begins with text that would show if it
    // were left untouched.
    std::string library = "start";
    EXPECT_FALSE(getLibraryPath(library));
    EXPECT_EQ(library, "");
    setenv("USER_LIBRARY_DIR", " \"/Users/name/Library\"\n", 1);
    EXPECT_TRUE(getLibraryPath(library));
    EXPECT_EQ(library, "/Users/name/Library");
}

// The last two digits become the second and third numbers and the rest the first: 1000 gives 10, 0
// and 0. For -805 the parts are -8, 0 and -5, as C++ division truncates towards zero and the
// remainder takes the sign of the dividend.
TEST(formatXcodeRelease, writesThreeIntegers) {
    struct {
        int32_t number;
        std::string expected;
    } cases[] = {{730, "7.3.0"}, {800, "8.0.0"}, {1000, "10.0.0"}, {0, "0.0.0"},
                 {7, "0.0.7"},   {799, "7.9.9"}, {-805, "-8.0.-5"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatXcodeRelease(c.number), c.expected);
}

namespace {

// The UTF-8 form of U+2022. It is three bytes long, which matters below because dates and notes
// are cut by byte positions, not by characters.
const std::string bullet = "\xE2\x80\xA2";

// Expected values for expectFields; found is compared with the flag of the release. Kind and
// reference are not covered, so tests that care about them check them separately.
struct fields_t {
    std::string name, date, message, text;
    bool found;
};

// EXPECT rather than ASSERT lets the remaining fields be compared after a mismatch, so one failing
// row shows every wrong field.
void expectFields(const release_t& release, const fields_t& expected, const std::string& label) {
    EXPECT_EQ(release.name, expected.name) << label;
    EXPECT_EQ(release.date, expected.date) << label;
    EXPECT_EQ(release.message, expected.message) << label;
    EXPECT_EQ(release.text, expected.text) << label;
    EXPECT_EQ(release.flag, expected.found) << label;
}

// A folder that holds the kit's files of a project or a template.
class kitFolder : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so tests do not share this folder.
    // Rows within one test do, and files written for an earlier row stay until they are
    // overwritten.
    TempFolder folder;
    // Reading a project can change this global through its KORVANE_REFERENCE line, so the default
    // must be restored before each test.
    void SetUp() override { templateName = "korvane+"; }
    // The four texts start as "stale" so that a field getReleaseAll fails to reset shows up in the
    // comparison. The reference is not prefilled, because it is meant to survive the call.
    release_t read(releaseKind_e kind) {
        release_t release;
        release.name = release.date = release.message = release.text = "stale";
        getReleaseAll(folder.path(), release, kind);
        return release;
    }
};

} // namespace

// A # skips a line only as its first character. KORVANE_RELEASE counts anywhere in a line that has
// an equals sign, even in the value or as part of KORVANE_RELEASE_DATE, while KORVANE_DATE behind
// another word does not. The last release wins, and found follows the release line even if its
// value is empty. The sentence is built at the message line from the release known by then, so a
// message placed first gives "Project uses release " with no number.
TEST_F(kitFolder, aboutMakeLinesAreTakenByTheirKeys) {
    struct {
        std::string content;
        fields_t project;
    } cases[] = {
        {"KORVANE_RELEASE := 437\nKORVANE_DATE := Jan 01, 2016\nKORVANE_MESSAGE := First notes\n",
         {"437", "Jan 01, 2016", "First notes", "Project uses release 437", true}},
        {"KORVANE_MESSAGE = First notes\nKORVANE_RELEASE = 437",
         {"437", "", "First notes", "Project uses release ", true}},
        {"# KORVANE_RELEASE := 437\n", {"", "", "", "", false}},
        {"  # KORVANE_RELEASE := 437\n", {"437", "", "", "", true}},
        {"KORVANE_RELEASE = \"4.1.0\"\r\nKORVANE_DATE = Jan 01, 2016\r\n",
         {"4.1.0", "Jan 01, 2016", "", "", true}},
        {"KORVANE_MESSAGE = a = b\n", {"", "", "a = b", "Project uses release ", false}},
        {"KORVANE_RELEASE = 1\nKORVANE_RELEASE = 2\n", {"2", "", "", "", true}},
        {"KORVANE_RELEASE 437\nKORVANE_RELEASE_DATE = x\n", {"x", "", "", "", true}},
        {"KORVANE_EDITION = KORVANE_DATE KORVANE_MESSAGE\n", {"", "", "", "", false}},
        {"KORVANE_EDITION = KORVANE_RELEASE\n", {"KORVANE_RELEASE", "", "", "", true}},
        {"KORVANE_EDITION KORVANE_DATE = Jan\n", {"", "", "", "", false}},
        {"KORVANE_DATE KORVANE_MESSAGE = both\n", {"", "both", "", "", false}},
        {"\n\nKORVANE_RELEASE=\n", {"", "", "", "", true}},
        {"", {"", "", "", "", false}},
    };
    for (const auto& c : cases) {
        folder.write("Makefiles/About.mk", c.content);
        expectFields(read(isProject), c.project, c.content);
    }
}

// The same file read as a template gets another sentence, and its KORVANE_REFERENCE line is
// ignored: neither the reference nor templateName may change.
TEST_F(kitFolder, aTemplatesAboutMakeBuildsTheTemplateSentence) {
    folder.write("Makefiles/About.mk", "KORVANE_RELEASE := 437\nKORVANE_REFERENCE = other\n"
                                       "KORVANE_MESSAGE := First notes\n");
    release_t release = read(isTemplate);
    expectFields(release, {"437", "", "First notes", "Template provides release 437", true},
                 "template");
    EXPECT_EQ(release.reference, "");
    EXPECT_EQ(templateName, "korvane+");
    EXPECT_EQ(release.kind, isTemplate);
}

// The cleaned reference is stored whatever it holds, but templateName takes it only if it is not
// empty, has no slash and is neither "." nor "..". The name serves as a single piece of the folder
// path built by getTemplatePath.
TEST_F(kitFolder, aProjectsReferenceNamesTheTemplateOnlyWhenItIsAPlainName) {
    struct {
        std::string reference, templateName;
    } cases[] = {
        {"korvane-energia", "korvane-energia"},
        {"\"my kit+\"", "my kit+"},
        {"../../../../etc", "korvane+"},
        {"a/b", "korvane+"},
        {"..", "korvane+"},
        {".", "korvane+"},
        {"", "korvane+"},
    };
    for (const auto& c : cases) {
        // An accepted name from the previous row would otherwise remain and hide whether this row
        // changed it.
        templateName = "korvane+";
        folder.write("Makefiles/About.mk", "KORVANE_REFERENCE = " + c.reference + "\n");
        release_t release = read(isProject);
        EXPECT_EQ(release.reference, cleanString(c.reference)) << c.reference;
        EXPECT_EQ(templateName, c.templateName) << c.reference;
    }
}

// Calls getReleaseAll directly instead of read because the reference has to be set beforehand. The
// folder is empty, so nothing but the reset itself could alter it.
TEST_F(kitFolder, theReferenceSurvivesTheReset) {
    release_t release;
    release.reference = "kept";
    getReleaseAll(folder.path(), release, isProject);
    EXPECT_EQ(release.reference, "kept");
    EXPECT_EQ(release.kind, isProject);
}

// Only ":=" counts, and the value starts after the first one, so "a := b" stays whole. The last
// matching line wins even when it is a comment: 437 is taken over 436. A NUL byte or a byte that
// is invalid in UTF-8 can make grep treat the file as binary and withhold the matching line, yet
// the release must still be found.
TEST_F(kitFolder, stepTwoIsReadThroughGrep) {
    struct {
        std::string content;
        fields_t project;
    } cases[] = {
        {"RELEASE_NOW := 437\n", {"437", "", "", "Project uses release 437", true}},
        {"RELEASE_NOW := 436\n# RELEASE_NOW := 437\nOTHER := 1\n",
         {"437", "", "", "Project uses release 437", true}},
        {"RELEASE_NOW = 437\n", {"", "", "", "", false}},
        {"RELEASE_NOW :=\n", {"", "", "", "Project uses release ", true}},
        {"RELEASE_NOW := a := b\n", {"a := b", "", "", "Project uses release a := b", true}},
        {"NOTHING := here\n", {"", "", "", "", false}},
        {std::string("# ") + '\0' + "\nRELEASE_NOW := 437\n",
         {"437", "", "", "Project uses release 437", true}},
        {"RELEASE_NOW\xA0:= 437\n", {"437", "", "", "Project uses release 437", true}},
    };
    const char* callersLocale = getenv("LC_ALL");
    // Copied because the setenv calls below may invalidate the text that getenv points to. The
    // pointer itself is used later only to tell unset from empty.
    std::string saved = callersLocale != nullptr ? callersLocale : "";
    // Child processes inherit LC_ALL, and grep judges by it which bytes are valid text, so the
    // rows with odd bytes need both locales.
    for (const char* locale : {"C", "C.UTF-8"}) {
        setenv("LC_ALL", locale, 1);
        for (const auto& c : cases) {
            folder.write("Makefiles/Step2.mk", c.content);
            expectFields(read(isProject), c.project, c.content + " in " + locale);
        }
    }
    // A variable that was unset has to be unset again, since an empty LC_ALL is not the same state
    // for the process.
    if (callersLocale != nullptr)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The folder name holds a space, both kinds of quotes, a command substitution and something that
// looks like an option. If a shell expanded it, touch would create the file pwned in the current
// folder, which the last check rules out.
TEST(getReleaseFile, aPathWithQuotesAndSpacesIsOneOperand) {
    TempFolder folder(" it's \"$(touch pwned)\" -e x");
    folder.write("Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
    release_t release;
    EXPECT_TRUE(getReleaseFile(folder.path(), release));
    EXPECT_EQ(release.name, "4.1.0");
    EXPECT_FALSE(pathExists("pwned"));
}

TEST_F(kitFolder, withoutAnyReleaseFileNothingIsFound) {
    expectFields(read(isProject), {"", "", "", "", false}, "project");
    expectFields(read(isTemplate), {"", "", "", "", false}, "template");
    folder.write("Makefiles/Step2.mk", "");
    expectFields(read(isTemplate), {"", "", "", "", false}, "empty Step2.mk");
    // The empty Step2.mk is still in place. With isNone the release is read from About.mk all the
    // same.
    folder.write("Makefiles/About.mk", "KORVANE_RELEASE = 4.1.0\n");
    expectFields(read(isNone), {"4.1.0", "", "", "", true}, "no kind");
}

// The date is the 12 bytes that start one byte after the first bullet, and the note starts one
// byte after the last, so "Notes" directly behind a bullet loses its N. With a single bullet both
// start at the same place. Without one, the date starts at the fourth byte and the note at the
// second: "ab" gives no date and the note "b". The row with other non-ASCII characters shows that
// the whole bullet is matched, not one of its bytes.
TEST_F(kitFolder, theLastLineOfAboutTextGivesTheTemplatesDateAndMessage) {
    // Long enough to split the line: the first 1023 bytes take 25 + 998, leaving 1002 bytes of the
    // note. That rest has no bullet, so its first byte is dropped and 1001 remain, while the date
    // becomes 12 times "n".
    std::string longNote(2000, 'n');
    struct {
        std::string content;
        std::string date, message;
    } cases[] = {
        {"Title\nKit " + bullet + " Jan 01, 2016 " + bullet + " First notes\n", "Jan 01, 2016",
         "Jan 01, 2016 release 437 " + bullet + " First notes"},
        {"Kit " + bullet + " Jan 01, 2016 notes", "Jan 01, 2016",
         "Jan 01, 2016 release 437 " + bullet + " Jan 01, 2016 notes"},
        {"Kit " + bullet + " Jan 01, 2016 " + bullet + "Notes\n", "Jan 01, 2016",
         "Jan 01, 2016 release 437 " + bullet + " otes"},
        {"Kit Jan 01, 2016 notes\n", " Jan 01, 201",
         " Jan 01, 201 release 437 " + bullet + " it Jan 01, 2016 notes"},
        {"Kit " + bullet + " Jan 01, 2016 " + bullet + " It\xE2\x80\x99s \xC3\xA2 \xE2\x82\xAC 5\n",
         "Jan 01, 2016",
         "Jan 01, 2016 release 437 " + bullet + " It\xE2\x80\x99s \xC3\xA2 \xE2\x82\xAC 5"},
        // 25 bytes before the note: the last piece of 1023 bytes holds 1002 of its bytes.
        {"Kit " + bullet + " Jan 01, 2016 " + bullet + " " + longNote + "\n", std::string(12, 'n'),
         std::string(12, 'n') + " release 437 " + bullet + " " + std::string(1001, 'n')},
        {"Kit " + bullet, "", " release 437 " + bullet + " "},
        {"\n", "", " release 437 " + bullet + " "},
        {"ab", "", " release 437 " + bullet + " b"},
    };
    for (const auto& c : cases) {
        // The release comes from this file and is then woven into the message between the date and
        // the note.
        folder.write("Makefiles/Step2.mk", "RELEASE_NOW := 437\n");
        folder.write("About/About.txt", c.content);
        expectFields(read(isTemplate),
                     {"437", c.date, c.message, "Template provides release 437", true}, c.content);
    }
}

// The missing file has to be tried first, as the write below creates it. In both cases the release
// from Step2.mk stays found, but date, message and sentence remain empty.
TEST_F(kitFolder, anEmptyOrMissingAboutTextLeavesNoSentence) {
    folder.write("Makefiles/Step2.mk", "RELEASE_NOW := 437\n");
    expectFields(read(isTemplate), {"437", "", "", "", true}, "missing");
    folder.write("About/About.txt", "");
    expectFields(read(isTemplate), {"437", "", "", "", true}, "empty");
}

// Finding the marker is enough for success: a line without the word "release" still returns true
// with an empty name. The date is again 12 bytes, so "Dec 1 2026" plus its space fills 11 and the
// twelfth is the first byte of the next bullet. The name runs from behind "release " to the next
// space or carriage return, which leaves it empty when a carriage return follows at once.
TEST(readReleaseAnswer, theMarkerLineGivesTheNewRelease) {
    const std::string line = "korvane " + bullet + " Dec 01, 2026 " + bullet + " release 10.4.5 " +
                             bullet + " Faster uploads";
    const fields_t wellFormed = {"10.4.5", "Dec 01, 2026",
                                 "Dec 01, 2026 release 10.4.5 " + bullet + " Faster uploads",
                                 "A new release 10.4.5 is available", true};
    // Has two spaces before the bullet. That form is accepted on its own, but here it comes first
    // in the body and the later line with one space must still be chosen.
    const std::string other =
        "korvane  " + bullet + " Jan 02, 2020 " + bullet + " release 1.0.0 " + bullet + " Old";
    struct {
        std::string body;
        fields_t expected;
    } cases[] = {
        {line, wellFormed},
        {line + "\n", wellFormed},
        {"<html>\nother lines\n" + line + "\nmore text\n", wellFormed},
        {"korvane  " + line.substr(8), wellFormed},
        {other + "\n" + line + "\n", wellFormed},
        {line + "\r\n", wellFormed},
        {"korvane " + bullet + " Dec 1 2026 " + bullet + " release 4.2.0 " + bullet + " x",
         {"4.2.0",
          "Dec 1 2026 "
          "\xE2",
          // the bullet cut by the date shows as U+FFFD in the line
          "Dec 1 2026 \xEF\xBF\xBD release 4.2.0 " + bullet + " x",
          "A new release 4.2.0 is available", true}},
        {line + " It\xE2\x80\x99s here",
         {"10.4.5", "Dec 01, 2026",
          "Dec 01, 2026 release 10.4.5 " + bullet + " Faster uploads It\xE2\x80\x99s here",
          "A new release 10.4.5 is available", true}},
        // The first "release" names the release, whatever the description holds.
        {"korvane " + bullet + " Dec 01, 2026 " + bullet + " release 10.4.5 " + bullet +
             " A release for the winter",
         {"10.4.5", "Dec 01, 2026",
          "Dec 01, 2026 release 10.4.5 " + bullet + " A release for the winter",
          "A new release 10.4.5 is available", true}},
        // The note starts one byte after the last bullet, space or not.
        {"korvane " + bullet + " Dec 01, 2026 " + bullet + " release 10.4.5 " + bullet + "Faster",
         {"10.4.5", "Dec 01, 2026", "Dec 01, 2026 release 10.4.5 " + bullet + " aster",
          "A new release 10.4.5 is available", true}},
        {"korvane " + bullet + " Dec 01, 2026 " + bullet + " no word here",
         {"", "Dec 01, 2026", "Dec 01, 2026 release  " + bullet + " no word here",
          "A new release  is available", true}},
        {"korvane " + bullet + " release",
         {"", "release", "release release  " + bullet + " release", "A new release  is available",
          true}},
        {"korvane " + bullet,
         {"", "", " release  " + bullet + " ", "A new release  is available", true}},
        // A carriage return ends the line as the line feed does, the token last or not.
        {"korvane " + bullet + " Dec 01, 2026 " + bullet + " release 4.2.0\r\n",
         {"4.2.0", "Dec 01, 2026", "Dec 01, 2026 release 4.2.0 " + bullet + " release 4.2.0",
          "A new release 4.2.0 is available", true}},
        {"korvane " + bullet + " Dec 01, 2026 " + bullet + " release 4.2.0\r",
         {"4.2.0", "Dec 01, 2026", "Dec 01, 2026 release 4.2.0 " + bullet + " release 4.2.0",
          "A new release 4.2.0 is available", true}},
        // A carriage return inside the line ends the token as a space does.
        {"korvane " + bullet + " Dec 01, 2026 " + bullet + " release 4.2.0\r\r\n",
         {"4.2.0", "Dec 01, 2026", "Dec 01, 2026 release 4.2.0 " + bullet + " release 4.2.0",
          "A new release 4.2.0 is available", true}},
        {"korvane " + bullet + " Dec 01, 2026 " + bullet + " release \r4.2.0 " + bullet + " x",
         {"", "Dec 01, 2026", "Dec 01, 2026 release  " + bullet + " x",
          "A new release  is available", true}},
    };
    for (const auto& c : cases) {
        release_t release;
        // Cleared first so that a true flag can only come from the call.
        release.flag = false;
        EXPECT_TRUE(readReleaseAnswer(c.body, release)) << c.body;
        expectFields(release, c.expected, c.body);
    }
}

// The marker is matched byte for byte: a capital K, a tab instead of the space or a bullet lacking
// its third byte is not accepted.
TEST(readReleaseAnswer, withoutAMarkerNothingIsFound) {
    // A braced list in a range-based for needs elements of one type, which is why the plain
    // literals are wrapped in std::string.
    for (std::string body :
         {std::string(""), std::string("release 4.2.0"), "Korvane " + bullet + " Dec 01, 2026",
          std::string("korvane \xE2\x80 x"), std::string("korvane\t\xE2\x80\xA2")}) {
        release_t release;
        EXPECT_FALSE(readReleaseAnswer(body, release)) << body;
        EXPECT_EQ(release.name + release.date + release.message + release.text, "") << body;
    }
}

// Empty values keep their keys in the query. Characters such as & = and # must be encoded, or they
// would end a value early or start a new one; a space becomes %20, not a plus sign.
TEST(getQueryAddress, joinsThePiecesAndEncodesTheTagAndRelease) {
    struct {
        std::string tag, release, expected;
    } cases[] = {
        {"uno", "4.1.0", "https://kit.test/release.php?tag=uno&ver=4.1.0&val=check"},
        {"", "", "https://kit.test/release.php?tag=&ver=&val=check"},
        {"MSP-EXP432P401R", "", "https://kit.test/release.php?tag=MSP-EXP432P401R&ver=&val=check"},
        {"my board&ver=9#x", "4.1 beta",
         "https://kit.test/release.php?tag=my%20board%26ver%3D9%23x&ver=4.1%20beta&val=check"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getQueryAddress("https://kit.test", c.tag, c.release, "check"), c.expected);
    EXPECT_EQ(getQueryAddress("https://kit.test", "uno", "4.1.0", "a b&c"),
              "https://kit.test/release.php?tag=uno&ver=4.1.0&val=a%20b%26c");
    // Letters, digits and the signs - . _ ~ pass through unencoded.
    EXPECT_EQ(getQueryAddress("https://kit.test", "uno", "4.1.0", "Check-2.x_y~"),
              "https://kit.test/release.php?tag=uno&ver=4.1.0&val=Check-2.x_y~");
}

// The library folder is used if it is known; otherwise "/Library" is appended to the user folder.
// Only the last piece follows the template name, while the korvane folder above it is fixed.
TEST(getTemplatePath, liesInTheLibraryOrElseTheUsersLibrary) {
    EXPECT_EQ(getTemplatePath("/Users/name/Library", "/Users/name", "korvane+"),
              "/Users/name/Library/Developer/Xcode/Templates/korvane/korvane+.xctemplate");
    EXPECT_EQ(getTemplatePath("", "/Users/name", "other"),
              "/Users/name/Library/Developer/Xcode/Templates/korvane/other.xctemplate");
}

// The return value tells whether the environment supplied the site. The default is filled in
// either way, and an empty variable counts as unset.
TEST_F(environment, theWebSiteAndDownloadPageFollowTheEnvironment) {
    std::string website;
    // The fixture does not clear this variable, so the test does it here and again at the end to
    // keep its value from later tests.
    unsetenv("KORVANE_WEBSITE");
    EXPECT_FALSE(getWebsite(website));
    EXPECT_EQ(website, "https://korvane.example.org");
    EXPECT_EQ(getDownloadPage(website), "https://korvane.example.org/download");
    setenv("KORVANE_WEBSITE", "", 1);
    EXPECT_FALSE(getWebsite(website));
    EXPECT_EQ(website, "https://korvane.example.org");
    setenv("KORVANE_WEBSITE", "http://127.0.0.1:8080", 1);
    EXPECT_TRUE(getWebsite(website));
    EXPECT_EQ(website, "http://127.0.0.1:8080");
    EXPECT_EQ(getDownloadPage(website), "http://127.0.0.1:8080/download");
    unsetenv("KORVANE_WEBSITE");
}

TEST(getReleaseNew, asksTheServiceAndReadsItsAnswer) {
    // An HTTP client that honours these variables would send the request to a proxy instead of the
    // server started below.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    const std::string marker =
        "korvane " + bullet + " Dec 01, 2026 " + bullet + " release 4.2.0 " + bullet + " Notes\n";
    // The handler holds marker by reference, so marker must be declared before the server: locals
    // are destroyed in reverse order, and the server then goes first.
    HttpServer server([&](int connection, const std::string& target) {
        if (target == "/found")
            sendReply(connection, 200, "<p>\n" + marker + "</p>");
        else if (target == "/errorPage")
            sendReply(connection, 404, marker);
        else if (target == "/slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        else
            sendReply(connection, 404, "no marker here");
    });
    struct {
        std::string target;
        bool found;
        std::string name;
    } cases[] = {
        {"/found", true, "4.2.0"},
        {"/errorPage", true, "4.2.0"},
        {"/other", false, ""},
        {"/slow", false, ""},
    };
    for (const auto& c : cases) {
        // The values follow the member order of release_t, with the reference second. Flag and
        // kind start with values that the call has to change, and "stale" must vanish when nothing
        // is found.
        release_t release{"stale", "kept", "stale", "stale", "stale", true, isProject};
        EXPECT_EQ(getReleaseAll(server.address() + c.target, release, isNew), c.found) << c.target;
        EXPECT_EQ(release.name, c.name) << c.target;
        EXPECT_EQ(release.flag, c.found) << c.target;
        EXPECT_EQ(release.kind, isNew) << c.target;
        EXPECT_EQ(release.reference, "kept") << c.target;
        // The details of a successful answer are covered by the readReleaseAnswer tests; here only
        // the reset after a failure is checked.
        if (!c.found) {
            EXPECT_EQ(release.date + release.message + release.text, "") << c.target;
        }
    }
}
