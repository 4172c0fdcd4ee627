// Both programs in whole worlds made from a seed: kit files of random pieces, web
// site answers, environments, dialog answers, time files and folders. Every world
// is judged by the promises the tools make to a build, whatever it holds.
//
// The suite runs a fixed set of worlds. KORVANE_WORLDS=<count> asks for that many
// of each kind instead (shared out among the cases), and KORVANE_WORLD=<seed>:<index>
// runs the one world a failure names.
#include "DialogBox.h"
#include "HttpServer.h"
#include "TestSupport.h"
#include "ZenityReading.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

const uint64_t fixedSeed = 20261224;
const int checkShares = 8, stopwatchShares = 4;
const int fixedCheckWorlds = 320, fixedStopwatchWorlds = 80;
const std::string bullet = "\xE2\x80\xA2";
const std::string obsoleteFolder = "/Library/Developer/Xcode/Templates/Project Template";
const size_t mebibyte = 1024 * 1024;

// The world that KORVANE_WORLD names, if any.
bool namedWorld(uint64_t& seed, long& index) {
    const char* named = getenv("KORVANE_WORLD");
    if (named == nullptr || *named == '\0')
        return false;
    char* end = nullptr;
    seed = strtoull(named, &end, 10);
    index = *end == ':' ? strtol(end + 1, nullptr, 10) : 0;
    return true;
}

// How many worlds of a kind this run makes.
long worldCount(long fixed) {
    const char* asked = getenv("KORVANE_WORLDS");
    return asked != nullptr && *asked != '\0' ? strtol(asked, nullptr, 10) : fixed;
}

// The worlds of one share: every index from the share's own on, a share apart.
template <typename run_f> void runShare(int share, int shares, long fixed, run_f runWorld) {
    uint64_t seed = fixedSeed;
    long index = 0;
    if (namedWorld(seed, index)) {
        if (share == 0)
            runWorld(seed, index);
        return;
    }
    for (long world = share; world < worldCount(fixed); world += shares) {
        runWorld(seed, world);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Draws of one world, the same for the same seed and index on every machine.
class dice_t {
  public:
    dice_t(uint64_t seed, long index) {
        std::seed_seq sequence{uint32_t(seed), uint32_t(seed >> 32), uint32_t(index)};
        engine_.seed(sequence);
    }
    uint64_t below(uint64_t bound) { return bound == 0 ? 0 : engine_() % bound; }
    bool chance(int percent) { return below(100) < uint64_t(percent); }
    template <typename item_t> const item_t& pick(const std::vector<item_t>& items) {
        return items[below(items.size())];
    }

  private:
    std::mt19937_64 engine_;
};

// The pieces that matter to the readers of kit files and answers.
const std::vector<std::string> pieces = {
    "KORVANE_RELEASE",
    "KORVANE_EDITION",
    "KORVANE_REFERENCE",
    "KORVANE_DATE",
    "KORVANE_MESSAGE",
    "RELEASE_NOW",
    "=",
    ":=",
    " ",
    "  ",
    "\t",
    "\r",
    "\n",
    "\r\n",
    "#",
    "\"",
    "'",
    bullet,
    "\xE2\x80\x99",
    "\xE2\x80",
    "\xE2",
    "korvane ",
    "korvane  ",
    "release ",
    "420",
    "4.2.0",
    "4.10.0",
    "4.1",
    "437",
    "\\",
    "\\046",
    "\\074b\\076",
    "\\n",
    "\\t",
    "<",
    ">",
    "&",
    "&amp;",
    "<b>",
    "</span>",
    std::string(1, '\0'),
    "\x1b[2K\x1b[1A",
    "\b",
    "\v\f",
    "\x7f",
    "\xC2\x9B",
    "\x9B",
    "\x9B"
    "31m",
    "\xFF",
    "\xC3",
    "\xE2\x80",
    "\xED\xA0\x80",
    // glyphs wider than a letter: a three-em dash, per ten thousand, the bismillah
    // ligature, an ideograph, a fullwidth letter, an emoji
    "\xE2\xB8\xBB\xE2\xB8\xBB\xE2\xB8\xBB",
    "\xE2\x80\xB1",
    "\xEF\xB7\xBD",
    "\xE9\xBE\x98\xE9\xBE\x98",
    "\xEF\xBC\xB7",
    "\xF0\x9F\x98\x80",
    "Dec 01, 2026",
    "Faster uploads",
    "$HOME",
    "`id`",
    "%s",
    "other",
    "korvane+",
    "../x",
    "/",
};

std::string someBytes(dice_t& dice, int mostPieces) {
    std::string bytes;
    for (int count = int(dice.below(mostPieces + 1)); count > 0; --count)
        bytes += dice.chance(3) ? std::string(1 + dice.below(5000), 'x') : dice.pick(pieces);
    return bytes;
}

std::string lineEnd(dice_t& dice) {
    return dice.pick(std::vector<std::string>{"\n", "\r\n", "\r", ""});
}

std::string aboutMake(dice_t& dice) {
    const std::vector<std::string> keys = {"KORVANE_RELEASE",
                                           "KORVANE_EDITION",
                                           "KORVANE_REFERENCE",
                                           "KORVANE_DATE",
                                           "KORVANE_MESSAGE",
                                           "# KORVANE_RELEASE",
                                           "OTHER"};
    std::string text;
    for (int lines = int(dice.below(8)); lines > 0; --lines)
        text += (dice.chance(80) ? dice.pick(keys) : someBytes(dice, 3)) + someBytes(dice, 2) +
                dice.pick(std::vector<std::string>{"=", ":=", " = ", ""}) + someBytes(dice, 4) +
                lineEnd(dice);
    return text;
}

std::string stepTwo(dice_t& dice) {
    std::string text;
    for (int lines = int(dice.below(5)); lines > 0; --lines)
        text += (dice.chance(70) ? "RELEASE_NOW" + someBytes(dice, 1) + ":=" : someBytes(dice, 3)) +
                someBytes(dice, 3) + lineEnd(dice);
    return text;
}

std::string aboutText(dice_t& dice) {
    std::string text = someBytes(dice, 3) + "\n";
    return text + someBytes(dice, 2) + bullet + someBytes(dice, 3) + bullet + someBytes(dice, 4) +
           lineEnd(dice);
}

std::string markerLine(dice_t& dice) {
    std::string marker = dice.pick(std::vector<std::string>{
        "korvane " + bullet, "korvane  " + bullet, "korvane\t" + bullet, "korvane " + bullet});
    std::string token =
        dice.chance(60)
            ? dice.pick(std::vector<std::string>{"4.2.0", "4.1.0", "420", "4.10.0", "4.2.0-beta"})
            : someBytes(dice, 3);
    return marker + " " + (dice.chance(70) ? "Dec 01, 2026" : someBytes(dice, 2)) + " " + bullet +
           " release " + token + (dice.chance(70) ? " " + bullet + " " + someBytes(dice, 4) : "");
}

std::string answer(dice_t& dice) {
    std::string end = dice.chance(50) ? "\r\n" : "\n";
    std::string body = someBytes(dice, 3) + end;
    if (dice.chance(85))
        body += markerLine(dice) + (dice.chance(80) ? end : "");
    body += someBytes(dice, 3);
    if (dice.chance(4)) {
        // Across the first MiB: the marker line cut by it, or just within it.
        std::string line = markerLine(dice) + end;
        size_t before = mebibyte - std::min<size_t>(line.size(), dice.below(line.size() + 40));
        body = std::string(before, 'x') + line + body;
    }
    return body;
}

// One world of the check: its folder, its web site's answer, its environment and
// the dialog's answer, and what the promises make of them.
struct checkWorld_t {
    std::string description;
    std::vector<std::string> environment;
    bool namesAProject = true;
    bool firstBuild = false; // the marker is there, in the project the environment names
    int siteStatus = 200;
    std::string siteAnswer;
    bool siteSilent = false;
    std::string website;
    std::string dialogExit, dialogComplaint;
    int closedStreams = 0; // of the check's standard input (1) and error stream (4)
    uint64_t iconKind = 0; // none, an Apple icon file, an SVG, a few bytes
};

// Sets the variable to the value, or leaves it out, or empty, as the dice say.
void maybeSet(dice_t& dice, std::vector<std::string>& environment, const std::string& name,
              const std::string& value, int percentSet = 70) {
    uint64_t draw = dice.below(100);
    if (draw < uint64_t(percentSet))
        environment.push_back(name + "=" + value);
    else if (draw < uint64_t(percentSet) + (100 - percentSet) / 2)
        environment.push_back(name + "=");
}

void writeMaybe(dice_t& dice, const TempFolder& home, const std::string& relative,
                const std::string& content) {
    uint64_t draw = dice.below(100);
    if (draw < 70)
        home.write(relative, content);
    else if (draw < 74)
        home.makeFolder(relative);
    else if (draw < 77) {
        home.makeFolder(std::filesystem::path(relative).parent_path().string());
        mkfifo(home.at(relative).c_str(), 0644);
    }
}

void writeKitFolder(dice_t& dice, const TempFolder& home, const std::string& folder) {
    writeMaybe(dice, home, folder + "/Makefiles/About.mk", aboutMake(dice));
    writeMaybe(dice, home, folder + "/Makefiles/Step2.mk", stepTwo(dice));
    writeMaybe(dice, home, folder + "/About/About.txt", aboutText(dice));
}

const std::string templates = "Library/Developer/Xcode/Templates/korvane/";

checkWorld_t makeCheckWorld(dice_t& dice, const TempFolder& home, const std::string& serviceAddress,
                            const std::string& silentAddress) {
    checkWorld_t world;
    writeKitFolder(dice, home, "Documents/Blink/Blink");
    writeKitFolder(dice, home, templates + "korvane+.xctemplate");
    writeKitFolder(dice, home, templates + "other.xctemplate");
    if (dice.chance(50))
        home.write(obsoleteFolder.substr(1) + "/Makefiles/Step2.mk", "obsolete");
    world.firstBuild = dice.chance(60);
    if (world.firstBuild)
        home.write("Documents/Blink/Blink/Utilities/korvane_prepare", "");
    world.iconKind = dice.below(4); // none, an Apple icon, an SVG, a few bytes
    const std::string icons[] = {"", appleIcon(),
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8000\" "
                                 "height=\"8000\"/>",
                                 "icon"};
    if (world.iconKind != 0)
        home.write("Documents/Blink/Blink/Utilities/TemplateIcon.icns", icons[world.iconKind]);

    world.siteStatus = dice.pick(std::vector<int>{200, 200, 200, 404, 500, 301});
    world.siteAnswer = answer(dice);
    uint64_t site = dice.below(100);
    world.siteSilent = site >= 97;
    world.website = site < 90 ? serviceAddress : site < 97 ? "http://127.0.0.1:1" : silentAddress;
    world.dialogExit = dice.pick(std::vector<std::string>{"0", "0", "1", "5", "3", "255"});
    world.dialogComplaint = dice.chance(15) ? "cannot open display: :99\n" : "";
    world.closedStreams = dice.chance(30) ? dice.pick(std::vector<int>{1, 4, 5, 5}) : 0;

    std::vector<std::string>& environment = world.environment;
    environment = {"PATH=" + home.at("bin") + ":/usr/bin:/bin", "ZENITY_EXIT=" + world.dialogExit,
                   "COMPLAINT=" + world.dialogComplaint};
    uint64_t project = dice.below(100);
    world.namesAProject = project >= 5;
    world.firstBuild = world.firstBuild && project < 90;
    if (world.namesAProject)
        environment.push_back("PROJECT_FILE_PATH=" +
                              (project < 80 ? home.at("Documents/Blink/Blink.xcodeproj")
                               : project < 90
                                   ? " \"" + home.at("Documents/Blink/Blink.xcodeproj") + "\"\t"
                                   : home.at("Documents/" + someBytes(dice, 3))));
    maybeSet(dice, environment, "PROJECT_NAME", dice.chance(70) ? "Blink" : someBytes(dice, 3));
    maybeSet(dice, environment, "PROJECT", dice.chance(70) ? "Other" : someBytes(dice, 2), 30);
    maybeSet(dice, environment, "XCODE_VERSION_ACTUAL",
             dice.pick(std::vector<std::string>{"0730", "0600", "0799", "0800", "0599", "abc",
                                                "99999999999", "-1", " 0730"}));
    maybeSet(dice, environment, "USER_LIBRARY_DIR",
             dice.chance(80) ? home.at("Library") : home.at(someBytes(dice, 2)));
    maybeSet(dice, environment, "BOARD_TAG",
             dice.chance(50) ? dice.pick(std::vector<std::string>{"uno", "MSP-EXP432P401R",
                                                                  "lpcc3200EMT", "CC2650STK_BLE"})
                             : someBytes(dice, 3));
    // The build's own web site is never asked: it lies outside this machine.
    bool asksTheWorldsSite = dice.chance(90);
    if (asksTheWorldsSite)
        environment.push_back("KORVANE_WEBSITE=" + world.website);
    else
        maybeSet(dice, environment, "KORVANE_WEBSITE", "", 0);
    maybeSet(dice, environment, "KORVANE_NO_UPDATE_CHECK", "1", asksTheWorldsSite ? 15 : 100);
    if (!asksTheWorldsSite && std::find(environment.begin(), environment.end(),
                                        "KORVANE_NO_UPDATE_CHECK=1") == environment.end())
        environment.push_back("KORVANE_NO_UPDATE_CHECK=1");
    maybeSet(dice, environment, "CI", "true", 20);
    maybeSet(dice, environment, "DISPLAY", ":99", 75);
    maybeSet(dice, environment, "WAYLAND_DISPLAY", "wayland-0", 15);
    return world;
}

const char* valueOf(const std::vector<std::string>& environment, const std::string& name) {
    for (const auto& variable : environment)
        if (variable.compare(0, name.size() + 1, name + "=") == 0)
            return variable.c_str() + name.size() + 1;
    return nullptr;
}

bool isSetAndNotEmpty(const std::vector<std::string>& environment, const std::string& name) {
    const char* value = valueOf(environment, name);
    return value != nullptr && *value != '\0';
}

std::string describe(const checkWorld_t& world) {
    std::string text = "environment:";
    for (const auto& variable : world.environment)
        text += " [" + variable.substr(0, 120) + "]";
    text += "\nweb site " + world.website + " status " + std::to_string(world.siteStatus) +
            ", answer of " + std::to_string(world.siteAnswer.size()) + " bytes: [" +
            world.siteAnswer.substr(0, 300) + "]";
    if (world.closedStreams != 0)
        text += "\nstarted with closed streams: " + std::to_string(world.closedStreams);
    return text;
}

const std::string ellipsis = "\xE2\x80\xA6";

// A text as the dialog shows it, less the "…" of a cut, if any.
std::string withoutTheCut(const std::string& text) {
    bool cut = text.size() >= ellipsis.size() &&
               text.compare(text.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0;
    return cut ? text.substr(0, text.size() - ellipsis.size()) : text;
}

// The lines of a text, and the most characters in one of them.
void measureLines(const std::string& text, size_t& lines, size_t& longest) {
    lines = 1;
    longest = 0;
    size_t characters = 0;
    for (char byte : text) {
        if (byte == '\n') {
            ++lines;
            characters = 0;
        } else if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            longest = std::max(longest, ++characters);
        }
    }
}

// What the dialog draws is, as zenity reads it, the header in bold, then the texts
// as written: the header is the title the dialog was given, and the message begins
// with the line the log shows (its stray and zero bytes as U+FFFD, as the dialog
// shows them), then, after a blank line, the project's sentence, if any.
void expectTheDialogDrawsItsTexts(const std::vector<std::string>& arguments,
                                  const std::string& message) {
    std::string title, text;
    for (const auto& argument : arguments) {
        if (argument.compare(0, 8, "--title=") == 0)
            title = argument.substr(8);
        if (argument.compare(0, 7, "--text=") == 0)
            text = argument.substr(7);
    }
    zenityReading_t reading = readAsZenity(text);
    ASSERT_TRUE(reading.readable) << reading.error;
    size_t lines = 0, longest = 0;
    measureLines(withoutTheCut(title), lines, longest);
    EXPECT_LE(lines, mostHeaderLines) << title;
    EXPECT_LE(longest, dialogLineLength) << title;
    EXPECT_EQ(title.compare(0, 13, "A new release"), 0) << title;
    EXPECT_EQ(reading.spans, std::vector<markupSpan_t>{boldHeaderSpan(title)});
    ASSERT_EQ(reading.drawn.compare(0, title.size() + 2, title + "\n\n"), 0) << reading.drawn;
    std::string body = reading.drawn.substr(title.size() + 2);
    std::string shownBody = withoutTheCut(body);
    measureLines(shownBody, lines, longest);
    EXPECT_LE(lines, mostMessageLines) << "the buttons may lie off the screen";
    EXPECT_LE(longest, dialogLineLength) << "the buttons may lie off the screen";
    std::string shownMessage = withoutTheCut(makeDialogText(message, mostMessageLines));
    size_t common = std::min(shownBody.size(), shownMessage.size());
    EXPECT_EQ(shownBody.compare(0, common, shownMessage, 0, common), 0)
        << "drawn: " << shownBody.substr(0, 200) << "\nlogged: " << shownMessage.substr(0, 200);
    if (shownBody.size() == body.size() && shownMessage.size() < shownBody.size()) {
        std::string rest = shownBody.substr(shownMessage.size());
        // As drawn: the line may be broken after "release", the blank then a line feed.
        const std::string project = "\n\nProject uses release";
        EXPECT_TRUE(rest == "\n\n" ||
                    (rest.compare(0, project.size(), project) == 0 &&
                     (rest.size() == project.size() || rest[project.size()] == ' ' ||
                      rest[project.size()] == '\n')))
            << "after the message: " << rest.substr(0, 200);
    }
}

// The output parts of a check run: an optional warning on the Xcode release, then
// the report between its banners.
bool cutXcodeWarning(std::string& out) {
    const std::string start =
        "korvane_check\n\nWARNING\tkorvane not tested with this version of Xcode (";
    if (out.compare(0, start.size(), start) != 0)
        return false;
    const std::string end = " installed)\n\n";
    size_t at = out.find(end);
    if (at == std::string::npos)
        return false;
    out.erase(0, at + end.size());
    return true;
}

// The lines between the banners: none, or a new release's heading, its line and
// the installed release's line. What comes from the web site holds nothing a
// terminal would obey.
void expectAReportBetweenBanners(const std::string& report, std::string& newRelease,
                                 std::string& message) {
    newRelease.clear();
    message.clear();
    if (report.empty())
        return;
    const std::string heading = "---- New release ";
    ASSERT_EQ(report.compare(0, heading.size(), heading), 0) << report.substr(0, 200);
    size_t headingEnd = report.find(" available ----\n");
    ASSERT_NE(headingEnd, std::string::npos) << report.substr(0, 200);
    newRelease = report.substr(heading.size(), headingEnd - heading.size());
    EXPECT_EQ(newRelease.find('\r'), std::string::npos) << "a carriage return in the heading";
    EXPECT_EQ(newRelease.find('\n'), std::string::npos) << "a line feed in the heading";
    size_t messageStart = headingEnd + 16;
    size_t installed = report.rfind("\n---- Release ");
    ASSERT_NE(installed, std::string::npos) << report.substr(0, 200);
    ASSERT_GE(installed, messageStart - 1) << report.substr(0, 200);
    message =
        installed + 1 > messageStart ? report.substr(messageStart, installed - messageStart) : "";
    EXPECT_FALSE(holdsTerminalControls(newRelease)) << "a control in the heading: " << newRelease;
    EXPECT_FALSE(holdsTerminalControls(message)) << "a control in the note: " << message;
    EXPECT_TRUE(isWellFormedUtf8(newRelease)) << "no UTF-8 in the heading: " << newRelease;
    EXPECT_TRUE(isWellFormedUtf8(message)) << "no UTF-8 in the note: " << message;
    const std::string closing = " installed ----\n";
    EXPECT_EQ(report.compare(report.size() - closing.size(), closing.size(), closing), 0);
}

class checkWorlds : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(checkWorlds, keepThePromises) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    SKIP_UNLESS_ZENITY_CAN_BE_READ();
    std::mutex serving;
    int status = 200;
    std::string body;
    HttpServer service([&](int connection, const std::string&) {
        std::lock_guard<std::mutex> held(serving);
        sendReply(connection, status, body);
    });
    HttpServer silent(nullptr, false);
    runShare(GetParam(), checkShares, fixedCheckWorlds, [&](uint64_t seed, long index) {
        std::string name = "world " + std::to_string(seed) + ":" + std::to_string(index) +
                           " (KORVANE_WORLD=" + std::to_string(seed) + ":" + std::to_string(index) +
                           " runs it alone)";
        SCOPED_TRACE(name);
        dice_t dice(seed, index);
        TempFolder home;
        // The dialog program has /dev/null as input and output and a pipe for its
        // complaints, whatever the check was started with (tested with no command
        // substitution, whose own pipe would fill a free descriptor 2).
        writeScript(home.at("bin/zenity"),
                    "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + home.at("zenity.record") +
                        "\"\n[ /proc/$$/fd/0 -ef /dev/null ] && [ /proc/$$/fd/1 -ef /dev/null ] "
                        "&& [ -p /proc/$$/fd/2 ] || : > \"" +
                        home.at("zenity.streams") +
                        "\"\nprintf '%s' \"$COMPLAINT\" >&2\n"
                        "exit \"$ZENITY_EXIT\"\n");
        writeScript(home.at("bin/xdg-open"),
                    "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + home.at("xdg-open.record") + "\"\n");
        checkWorld_t world = makeCheckWorld(dice, home, service.address(), silent.address());
        {
            std::lock_guard<std::mutex> held(serving);
            status = world.siteStatus;
            body = world.siteAnswer;
        }
        SCOPED_TRACE(describe(world));
        auto mayChange = [](const std::string& entry) {
            return entry.compare(0, obsoleteFolder.size(), obsoleteFolder) == 0 ||
                   entry == "/zenity.record" || entry == "/xdg-open.record";
        };
        std::string before = describeTree(home.path(), mayChange);
        runOptions_t options;
        options.timeoutSeconds = 15;
        int closedStreams = world.closedStreams;
        options.prepareChild = [closedStreams] {
            return ((closedStreams & 1) == 0 || close(0) == 0) &&
                   ((closedStreams & 4) == 0 || close(2) == 0);
        };
        processResult_t run = runProgram(KORVANE_CHECK_PATH, {}, world.environment, options);
        EXPECT_FALSE(pathExists(home.at("zenity.streams"))) << "the dialog's streams were wrong";

        EXPECT_EQ(run.status, world.namesAProject ? 0 : 1);
        EXPECT_EQ(run.err, "");
        EXPECT_LT(run.seconds, world.siteSilent ? 2.5 : 1.5);
        EXPECT_LT(run.lingeringSeconds, 0.5) << "programs of the run stayed";
        EXPECT_EQ(describeTree(home.path(), mayChange), before) << "more than may change changed";

        std::string out = run.out;
        cutXcodeWarning(out);
        if (!world.namesAProject) {
            EXPECT_EQ(out, "korvane_check\n\nERROR\tXcode project not found\n\n\n\n");
            return;
        }
        const char* projectName = valueOf(world.environment, "PROJECT_NAME");
        if (projectName == nullptr)
            projectName = valueOf(world.environment, "PROJECT");
        std::string opening =
            "==== Check project " + std::string(projectName ? projectName : "") + " ====\n";
        std::string closing =
            "==== Project " + std::string(projectName ? projectName : "") + " checked ====\n";
        std::string newRelease, message;
        if (!out.empty()) {
            ASSERT_GE(out.size(), opening.size() + closing.size()) << out.substr(0, 300);
            EXPECT_EQ(out.compare(0, opening.size(), opening), 0) << out.substr(0, 300);
            EXPECT_EQ(out.compare(out.size() - closing.size(), closing.size(), closing), 0)
                << out.substr(0, 300);
            expectAReportBetweenBanners(
                out.substr(opening.size(), out.size() - opening.size() - closing.size()),
                newRelease, message);
        }

        bool shown = pathExists(home.at("zenity.record"));
        bool mayShow = world.firstBuild && !newRelease.empty() &&
                       valueOf(world.environment, "CI") == nullptr &&
                       (isSetAndNotEmpty(world.environment, "DISPLAY") ||
                        isSetAndNotEmpty(world.environment, "WAYLAND_DISPLAY"));
        EXPECT_EQ(shown, mayShow) << "the dialog shown or not";
        if (shown) {
            std::vector<std::string> arguments = splitAtZeros(readFile(home.at("zenity.record")));
            expectTheDialogDrawsItsTexts(arguments, message);
            bool withIcon = std::any_of(arguments.begin(), arguments.end(), [](const auto& word) {
                return word.compare(0, 14, "--window-icon=") == 0;
            });
            EXPECT_EQ(withIcon, world.iconKind == 1) << "an icon that is no Apple icon file";
        }
        bool opened = pathExists(home.at("xdg-open.record"));
        // "Go to Download", or the time running out; a complaint matters only to an
        // exit status of 1, which it turns from "Ignore" into a dialog not shown.
        bool answeredToOpen = world.dialogExit == "0" || world.dialogExit == "5";
        EXPECT_EQ(opened, shown && answeredToOpen) << "the browser opened or not";
        if (opened) {
            EXPECT_EQ(
                splitAtZeros(readFile(home.at("xdg-open.record"))),
                std::vector<std::string>{
                    std::string(valueOf(world.environment, "KORVANE_WEBSITE")) + "/download"});
        }
    });
}

INSTANTIATE_TEST_SUITE_P(inShares, checkWorlds, ::testing::Range(0, checkShares));

namespace {

// One world of the stopwatch: the tool in a kit folder, what lies beside it, the
// user's folders, and the runs of one or more builds.
struct stopwatchWorld_t {
    std::string description;
    std::vector<std::string> environment;
    runOptions_t asTheUser;
    std::string tool;
    std::vector<std::vector<std::vector<std::string>>> steps; // each step's runs, at once
    std::vector<std::string> mayChange; // the entries a run may make, change or remove
    std::vector<std::string> mustStay;  // what the user may neither remove nor rewrite
};

const bool asRoot = geteuid() == 0;
const uid_t stopwatchUser = asRoot ? unprivilegedUser : geteuid();

// Gives the path to the user when it is to be the user's (as root), with the mode.
void own(const std::string& path, bool users, mode_t mode) {
    if (asRoot && users)
        lchown(path.c_str(), stopwatchUser, stopwatchUser);
    chmod(path.c_str(), mode);
}

// Whether the user may write in the path of this owner and mode (root runs as nobody).
bool userMayWrite(bool users, mode_t mode) {
    return asRoot ? (users ? (mode & 0200) != 0 : (mode & 0002) != 0) : (mode & 0200) != 0;
}

std::string pastMark(dice_t& dice) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count() -
                          int64_t(dice.below(86400000)));
}

// A time file, or what stands in its place, in the folder; what the user may
// neither remove nor rewrite must stay.
void plantTimeFile(dice_t& dice, const TempFolder& home, const std::string& folder,
                   bool folderWritable, stopwatchWorld_t& world, std::string& description) {
    std::string path = folder + "/_chrono";
    int kind = int(dice.below(8));
    bool users = !asRoot || dice.chance(50);
    mode_t mode = dice.pick(std::vector<mode_t>{0600, 0644, 0444, 0666, 0000});
    description += " time file kind " + std::to_string(kind);
    switch (kind) {
    case 0: return; // none
    case 1: home.write(path.substr(home.path().size() + 1), pastMark(dice)); break;
    case 2: home.write(path.substr(home.path().size() + 1), "x" + someBytes(dice, 3)); break;
    case 3: home.write(path.substr(home.path().size() + 1), ""); break;
    case 4: home.write(path.substr(home.path().size() + 1) + "/inside", "kept"); break;
    case 5: mkfifo(path.c_str(), 0644); break;
    case 6:
        home.write("target", "kept");
        symlink(home.at("target").c_str(), path.c_str());
        break;
    default: symlink(home.at("nowhere").c_str(), path.c_str()); break;
    }
    if (kind <= 3) {
        own(path, users, mode);
        description += " mode " + std::to_string(mode) + (users ? " the user's" : " root's");
        if (!folderWritable && !userMayWrite(users, mode))
            world.mustStay.push_back(path);
    } else if (kind == 4 || !folderWritable) {
        // Never written through: a folder stays, and so does a FIFO or a link in a
        // folder that takes no new file (where it may, a start replaces it).
        world.mustStay.push_back(path);
    }
}

// A folder where the user's marks might go (base), in one of the states it may be
// found in, with the mark folder the stopwatch would use in it. Gives whether the
// mark folder is one the stopwatch may make and use: a planted one that others may
// write in, or another user's, must stay as it is.
bool plantPlace(dice_t& dice, const TempFolder& home, const std::string& base,
                const std::string& markFolder, std::string& description, int& state,
                bool anotherUsersFolderMayBePlanted) {
    state = int(dice.below(anotherUsersFolderMayBePlanted ? 6 : 5));
    description += " " + base + " state " + std::to_string(state);
    auto makeUsersFolders = [&](const std::string& relative, mode_t mode) {
        home.makeFolder(relative);
        for (std::string path = relative; path.size() >= base.size();
             path = std::filesystem::path(path).parent_path().string())
            own(home.at(path), true, path == relative ? mode : 0700);
    };
    switch (state) {
    case 0: return true; // missing
    case 1: makeUsersFolders(base, 0700); return true;
    case 2: home.write(base, "a file"); return true;
    case 3: // the user's, but others may write in its mark folder, where a mark was planted
        makeUsersFolders(markFolder, 0777);
        home.write(markFolder + "/_chrono", "1000");
        own(home.at(markFolder + "/_chrono"), true, 0666);
        return false;
    case 4: makeUsersFolders(markFolder, 0700); return true;
    default: // another user's mark folder, made first in a folder all may write in
        home.write(markFolder + "/_chrono", "1000");
        chmod(home.at(base).c_str(), 01777);
        chmod(home.at(markFolder).c_str(), 0700);
        return false;
    }
}

stopwatchWorld_t makeStopwatchWorld(dice_t& dice, const TempFolder& home) {
    stopwatchWorld_t world;
    world.tool = home.at("kit/korvane_chrono");
    writeScript(world.tool, readFile(KORVANE_CHRONO_PATH));
    home.makeFolder("tmp");
    home.openToAll();
    chmod(home.at("tmp").c_str(), 01777);
    bool kitUsers = !asRoot || dice.chance(50);
    mode_t kitMode = dice.pick(std::vector<mode_t>{0755, 0555});
    // Root running with the user's own folders in its environment (sudo -E).
    bool rootWithTheUsersFolders = asRoot && dice.chance(20);
    bool kitWritable = rootWithTheUsersFolders || userMayWrite(kitUsers, kitMode);
    std::string& description = world.description;
    description =
        "kit folder mode " + std::to_string(kitMode) + (kitUsers ? " the user's" : " root's");
    if (rootWithTheUsersFolders)
        description += ", run by root with the user's folders";
    plantTimeFile(dice, home, home.at("kit"), kitWritable, world, description);
    own(home.at("kit"), kitUsers, kitMode); // once what lies in it is there
    uid_t runner = rootWithTheUsersFolders ? 0 : stopwatchUser;
    world.mayChange = {"/kit/_chrono", "/tmp/korvane-" + std::to_string(runner),
                       "/tmp/korvane-" + std::to_string(runner) + "/_chrono"};

    std::vector<std::string>& environment = world.environment;
    environment = cleanEnvironment();
    environment.push_back("TMPDIR=" + home.at("tmp"));
    struct {
        const char *base, *markFolder, *variable;
        std::vector<std::string> values;
    } places[] = {
        {"run", "run/korvane", "XDG_RUNTIME_DIR", {home.at("run"), ".", ""}},
        {"cache", "cache/korvane", "XDG_CACHE_HOME", {home.at("cache"), "cache", ""}},
        {"home", "home/.cache/korvane", "HOME", {home.at("home"), "/nonexistent", "home"}},
    };
    for (const auto& place : places) {
        int state = 0;
        // The other user's folder is planted by root: to root, its own.
        bool usable = plantPlace(dice, home, place.base, place.markFolder, description, state,
                                 asRoot && !rootWithTheUsersFolders);
        // Root makes nothing in a folder of the user's: only where none is, or a file.
        if (usable && (!rootWithTheUsersFolders || state == 0 || state == 2)) {
            std::string markFolder = std::string("/") + place.markFolder;
            world.mayChange.push_back(markFolder);
            world.mayChange.push_back(markFolder + "/_chrono");
            if (std::string(place.variable) != "XDG_RUNTIME_DIR") // a cache folder is made
                world.mayChange.push_back(std::filesystem::path(markFolder).parent_path().string());
        }
        uint64_t value = dice.below(place.values.size() + 1);
        if (value < place.values.size())
            environment.push_back(std::string(place.variable) + "=" + place.values[value]);
    }
    if (asRoot && !rootWithTheUsersFolders)
        world.asTheUser.user = stopwatchUser;
    world.asTheUser.folder = home.at("kit");
    // Under any umask, the owner may read out what it started.
    mode_t mask = dice.pick(std::vector<mode_t>{022, 022, 077, 002, 0777});
    world.asTheUser.prepareChild = [mask] {
        umask(mask);
        return true;
    };
    world.description += " umask " + std::to_string(mask);
    for (int steps = 1 + int(dice.below(6)); steps > 0; --steps) {
        std::vector<std::vector<std::string>> runs;
        for (int together = 1 + int(dice.below(3)); together > 0; --together)
            runs.push_back(dice.pick(std::vector<std::vector<std::string>>{{}, {"-s"}, {"-ms"}}));
        world.steps.push_back(runs);
    }
    return world;
}

// A readout is a time of this world (at most two days, never negative) or no start.
bool isAReadoutOfThisWorld(const std::string& printed) {
    if (printed == "!ERROR\t chrono not started\n")
        return true;
    char* end = nullptr;
    double value = strtod(printed.c_str(), &end);
    std::string unit = end != nullptr ? end : "";
    double seconds = unit == " ms\n" ? value / 1000 : unit == " s\n" ? value : -1;
    return end != printed.c_str() && printed[0] != '-' && seconds >= 0 && seconds < 172800;
}

std::string aside(const std::string& folder) {
    std::string found;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::end(it); it.increment(ignored)) {
        std::string leaf = it->path().filename().string();
        if (leaf.compare(0, 8, "_chrono.") == 0)
            found += it->path().string() + " ";
    }
    return found;
}

class stopwatchWorlds : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(stopwatchWorlds, keepThePromises) {
    runShare(GetParam(), stopwatchShares, fixedStopwatchWorlds, [&](uint64_t seed, long index) {
        SCOPED_TRACE("world " + std::to_string(seed) + ":" + std::to_string(index) +
                     " (KORVANE_WORLD=" + std::to_string(seed) + ":" + std::to_string(index) +
                     " runs it alone)");
        dice_t dice(seed ^ 0x5157, index);
        TempFolder home;
        stopwatchWorld_t world = makeStopwatchWorld(dice, home);
        SCOPED_TRACE(world.description);
        std::vector<std::string> stays;
        for (const auto& path : world.mustStay)
            stays.push_back(describeTree(
                std::filesystem::path(path).parent_path().string(), [&](const std::string& entry) {
                    return entry != "/_chrono" && entry.compare(0, 9, "/_chrono/") != 0;
                }));
        auto mayChange = [&](const std::string& entry) {
            return std::find(world.mayChange.begin(), world.mayChange.end(), entry) !=
                   world.mayChange.end();
        };
        std::string before = describeTree(home.path(), mayChange);
        for (const auto& step : world.steps) {
            std::vector<processResult_t> results(step.size());
            std::vector<std::thread> together;
            for (size_t k = 0; k < step.size(); ++k)
                together.emplace_back([&, k] {
                    results[k] =
                        runProgram(world.tool, step[k], world.environment, world.asTheUser);
                });
            for (auto& run : together)
                run.join();
            for (size_t k = 0; k < step.size(); ++k) {
                std::string word = step[k].empty() ? "a start" : step[k][0];
                EXPECT_EQ(results[k].status, 0) << word;
                EXPECT_EQ(results[k].err, "") << word;
                EXPECT_LT(results[k].seconds, 1.0) << word;
                if (step[k].empty())
                    EXPECT_EQ(results[k].out, "") << word;
                else
                    EXPECT_TRUE(isAReadoutOfThisWorld(results[k].out))
                        << word << ": " << results[k].out;
            }
        }
        EXPECT_EQ(aside(home.path()), "") << "files set aside were left";
        EXPECT_EQ(describeTree(home.path(), mayChange), before) << "more than may change changed";
        for (size_t k = 0; k < world.mustStay.size(); ++k)
            EXPECT_EQ(describeTree(std::filesystem::path(world.mustStay[k]).parent_path().string(),
                                   [&](const std::string& entry) {
                                       return entry != "/_chrono" &&
                                              entry.compare(0, 9, "/_chrono/") != 0;
                                   }),
                      stays[k])
                << world.mustStay[k] << " changed";
        chmod(home.at("kit").c_str(), 0755); // so that the world's folder can be removed
    });
}

INSTANTIATE_TEST_SUITE_P(inShares, stopwatchWorlds, ::testing::Range(0, stopwatchShares));
