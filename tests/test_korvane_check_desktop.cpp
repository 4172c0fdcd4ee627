// The first-build offer on a real X server (Xvfb) with the real zenity, answered
// with xdotool as a user would; only the browser is a stand-in.
#include "CheckRun.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Looks in three fixed folders and ignores PATH, so the tests get the installed program. The first
// executable found wins; an empty string means none was, and SetUp counts that as missing.
std::string findProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (access((folder + name).c_str(), X_OK) == 0)
            return folder + name;
    return "";
}

// An X server of its own on a free display, ended with the test.
class XServer {
  public:
    // Xvfb picks its own free display and writes the number to descriptor 3, as -displayfd asks,
    // so no display number is fixed in advance. False means that the pipe failed or no number
    // came.
    bool start() {
        int numberPipe[2];
        if (pipe(numberPipe) != 0)
            return false;
        std::string program = findProgram("Xvfb");
        server_ = fork();
        if (server_ == 0) {
            int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            // The copy made by dup2 stays open across exec, which is how the pipe reaches Xvfb
            // under the number given in its arguments.
            dup2(numberPipe[1], 3);
            execl(program.c_str(), "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                  "800x600x24", static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit leaves without running the test program's own
            // exit handlers in the child, and closes the pipe, so the parent reads an end of file.
            _exit(127);
        }
        // The parent must give up its writing end before it reads; with it open, a server that
        // died would give no end of file and the read would last its full ten seconds.
        close(numberPipe[1]);
        // A line of "99" makes ":99". When nothing is read the colon stands alone, and that is
        // what marks a failed start below.
        display_ = ":" + readLine(numberPipe[0], 10000);
        close(numberPipe[0]);
        return display_ != ":";
    }
    ~XServer() {
        // server_ is still -1 when the test was skipped before start, or when fork failed. kill
        // with -1 would signal every process the user may signal, so the check is essential.
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t server_ = -1;
    std::string display_;

    // The time limit is for each byte, not for the whole line. A newline, an end of file, an error
    // or a timeout ends the reading, and what came before it is returned.
    static std::string readLine(int from, int milliseconds) {
        std::string line;
        pollfd wait = {from, POLLIN, 0};
        char byte;
        while (poll(&wait, 1, milliseconds) > 0 && read(from, &byte, 1) == 1 && byte != '\n')
            line += byte;
        return line;
    }
};

const std::string title = "A new release 4.2.0 is available";

// Each test gets a new fixture, and so an X server of its own. The key presses and searches go to
// that display and can't touch the desktop of whoever runs the tests.
class realDesktop : public checkRun {
  protected:
    XServer server;

    void SetUp() override {
        // All missing programs are gathered first, so one message names them together.
        std::string absent;
        for (const char* program : {"Xvfb", "zenity", "xdotool"})
            if (findProgram(program).empty())
                absent += std::string(" ") + program;
        if (!absent.empty()) {
            if (onABuildServer())
                GTEST_FAIL() << "missing on this build server:" << absent;
            GTEST_SKIP() << "missing:" << absent << " (scripts/setup.sh installs them as root)";
        }
        checkRun::SetUp();
        // Takes away the zenity in the test's own bin folder so that the installed one answers;
        // the markup test puts a script of its own back there.
        std::filesystem::remove(home.at("bin/zenity"));
        answer = answerFor("4.2.0");
        markFirstBuild();
        ASSERT_TRUE(server.start()) << "Xvfb did not start";
    }

    // Starts a first build; its environment names the display and no locale at all.
    std::future<processResult_t> startBuild() {
        // The build runs on its own thread because it waits for the dialog while the test presses
        // keys. A future from std::async waits in its destructor, so a test that leaves early
        // still sees the build end first.
        return std::async(std::launch::async, [this] { return run({"DISPLAY=" + display()}); });
    }
    std::string display() const { return server.display(); }

    processResult_t xdotool(const std::vector<std::string>& arguments) {
        runOptions_t bounded;
        // "search --sync" waits until a window matches, so without a limit a dialog that never
        // appears would hang the test.
        bounded.timeoutSeconds = 10;
        return runProgram(findProgram("xdotool"), arguments,
                          {"PATH=/usr/bin:/bin", "DISPLAY=" + display()}, bounded);
    }
    // The dialog's window, once it is shown.
    std::string findDialog() {
        auto found = xdotool({"search", "--sync", "--name", "^" + title + "$"});
        // xdotool prints one window id a line, and the first is taken. Empty output has no newline
        // and stays empty, which callers read as no dialog.
        return found.out.substr(0, found.out.find('\n'));
    }
    void press(const std::string& key) {
        std::string window = findDialog();
        ASSERT_FALSE(window.empty()) << "no dialog titled " << title;
        // No window manager is started on this display, so the window is given the focus
        // explicitly, and --sync waits for it before the key is sent.
        EXPECT_EQ(xdotool({"windowfocus", "--sync", window, "key", key}).status, 0);
    }

    // True once no window of the dialog is left, within the seconds given.
    bool dialogGoneWithin(double seconds) {
        auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        // The search has no --sync here, so it returns at once when nothing matches. It is made at
        // least once, however short the time given.
        do {
            if (xdotool({"search", "--name", "^" + title + "$"}).out.empty())
                return true;
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    void expectTheReport(const processResult_t& build) {
        EXPECT_EQ(build.out, openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") +
                                 closingBanner);
        EXPECT_EQ(build.err, "");
        EXPECT_EQ(build.status, 0);
    }
};

} // namespace

TEST_F(realDesktop, aKeyPressedAnswersTheDialog) {
    struct {
        const char* key;
        bool opensThePage; // Return is "Go to Download", Escape is "Ignore"
    } cases[] = {{"Return", true}, {"Escape", false}};
    for (const auto& c : cases) {
        // Both rounds share one home; a record left by Return would otherwise be read as a page
        // opened by Escape.
        std::filesystem::remove(home.at("xdg-open.record"));
        auto build = startBuild();
        press(c.key);
        processResult_t result = build.get();
        expectTheReport(result);
        // An unanswered dialog also opens the page, so for Return only the time under five seconds
        // shows that the key was what answered it.
        EXPECT_LT(result.seconds, 5) << c.key;
        EXPECT_EQ(browserArguments(), c.opensThePage
                                          ? std::vector<std::string>{website + "/download"}
                                          : std::vector<std::string>{})
            << c.key;
    }
}

TEST_F(realDesktop, aDialogLeftUnansweredClosesAfterFiveSecondsAndOpensThePage) {
    auto build = startBuild();
    EXPECT_FALSE(findDialog().empty()) << "no dialog titled " << title;
    processResult_t result = build.get();
    expectTheReport(result);
    EXPECT_GT(result.seconds, 4.5);
    // Seven seconds is when the runner would end a zenity that hangs, so a shorter run shows that
    // the dialog closed by itself.
    EXPECT_LT(result.seconds, 7);
    EXPECT_EQ(browserArguments(), std::vector<std::string>{website + "/download"});
}

// A display that takes the connection and never answers: zenity never draws its
// window, the runner ends it once its time and two seconds more are up, and a
// question nobody saw opens no page.
TEST_F(realDesktop, aDisplayThatNeverAnswersOpensNoPage) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int number = 50;
    for (; number < 100; ++number) {
        // X display n listens on TCP port 6000 + n, so display 50 is port 6050. A port in use
        // makes bind fail and the next number is tried, up to 99.
        address.sin_port = htons(6000 + number);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
    }
    ASSERT_LT(number, 100) << "no free display port";
    // The kernel completes connections for a listening socket by itself, so no accept is needed
    // for zenity to connect and then wait.
    ASSERT_EQ(listen(listener, 8), 0); // connections are taken, and nothing is ever said
    processResult_t result = run({"DISPLAY=127.0.0.1:" + std::to_string(number)});
    close(listener);
    expectTheReport(result);
    EXPECT_GT(result.seconds, 5 + 2);
    EXPECT_LT(result.seconds, 5 + 2 + 1.5);
    EXPECT_FALSE(pathExists(home.at("xdg-open.record"))) << "the page was opened";
}

TEST_F(realDesktop, aCancelledBuildTakesItsDialogWithIt) {
    struct {
        const char* label;
        int signal;
        bool toTheGroup;
    } cases[] = {
        {"Ctrl-C, to the build's group", SIGINT, true},
        {"Ctrl-C, to the check alone", SIGINT, false},
        {"an IDE's Stop", SIGTERM, false},
        {"a closed terminal", SIGHUP, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(home.at("xdg-open.record"));
        // Set on the build's thread and read on this one, hence atomic. It is declared before the
        // future, so it outlives the build even when an assertion leaves the loop early.
        std::atomic<pid_t> check{0};
        options.started = [&](pid_t started) { check = started; };
        auto build = startBuild();
        ASSERT_FALSE(findDialog().empty()) << c.label << ": no dialog titled " << title;
        // kill with 0 would signal the test's own process group, so the id must be known by now.
        ASSERT_GT(check.load(), 0) << c.label;
        // A negative id signals a whole process group: -1234 reaches every process in group 1234,
        // while 1234 reaches the check alone.
        kill(c.toTheGroup ? -check.load() : check.load(), c.signal);
        EXPECT_TRUE(dialogGoneWithin(0.5)) << c.label;
        processResult_t result = build.get();
        // The shell's convention for an end by signal: SIGINT (2) gives 130, SIGTERM (15) gives
        // 143 and SIGHUP (1) gives 129.
        EXPECT_EQ(result.status, 128 + c.signal) << c.label;
        // The output stops after the release lines: neither the installed version nor the closing
        // banner follows a cancelled question.
        EXPECT_EQ(result.out, openingBanner + newReleaseLines("4.2.0")) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_LT(result.lingeringSeconds, 0.5) << c.label;
        EXPECT_FALSE(pathExists(home.at("xdg-open.record"))) << c.label << ": a browser was opened";
    }
}

TEST_F(realDesktop, markupCharactersInTheTextsShowAsTheyAre) {
    // The real zenity, its complaints kept where the case can read them.
    writeScript(home.at("bin/zenity"), "#!/bin/sh\nexec " + findProgram("zenity") + " \"$@\" 2>\"" +
                                           home.at("zenity.complaints") + "\"\n");
    // Tags and entities, backslash escapes that would turn into markup if expanded (\074 is "<"),
    // a backslash with nothing after it, and a note of 240,000 bytes, more than Linux takes in a
    // single argument.
    const std::vector<std::string> notes = {
        "<b>Fixes</b> & \"quotes\" 'n <i>",
        "R\\046D boards",
        "\\074span size=\\042xx-large\\042\\076URGENT\\074/span\\076",
        "ends with \\",
        std::string(240 * 1000, 'n'),
    };
    for (const std::string& note : notes) {
        std::filesystem::remove(home.at("xdg-open.record"));
        answer = "korvane " + bullet + " Dec 01, 2026 " + bullet + " release 4.2.0 " + bullet +
                 " " + note + "\n";
        auto build = startBuild();
        press("Return");
        processResult_t result = build.get();
        // The terminal must show the note byte for byte, the longest one included, whatever is
        // done to the text for the dialog.
        EXPECT_EQ(result.out, openingBanner + "---- New release 4.2.0 available ----\n" +
                                  "Dec 01, 2026 release 4.2.0 " + bullet + " " + note + "\n" +
                                  installedLine("4.1.0") + closingBanner);
        EXPECT_EQ(result.status, 0);
        std::string complaints = readFile(home.at("zenity.complaints"));
        // GTK reports text it can't parse as markup on standard error and shows the label without
        // it, so the complaints reveal what the exit status would not.
        EXPECT_EQ(complaints.find("markup"), std::string::npos) << complaints;
        EXPECT_EQ(complaints.find("Failed to set text"), std::string::npos) << complaints;
        EXPECT_EQ(browserArguments(), std::vector<std::string>{website + "/download"})
            << note.substr(0, 40);
    }
}

// However tall or wide the web site's note and release name, the dialog fits a
// screen of 800 × 600 (the smallest a desktop has), and so do its buttons: the
// texts are broken into lines and cut by them.
TEST_F(realDesktop, theDialogAndItsButtonsFitTheScreenWhateverTheNote) {
    std::string words;
    for (int word = 0; word < 700; ++word)
        words += "word" + std::to_string(word) + " ";
    // Glyphs wider than a letter, alone, and mixed with narrow text.
    auto times = [](int count, const std::string& glyph) {
        // Repeats a whole glyph, which may be several bytes in UTF-8; std::string's own repeating
        // constructor takes a single byte.
        std::string text;
        for (int k = 0; k < count; ++k)
            text += glyph;
        return text;
    };
    const std::string threeEmDash = "\xE2\xB8\xBB", perTenThousand = "\xE2\x80\xB1",
                      bismillah = "\xEF\xB7\xBD", ideograph = "\xE9\xBE\x98",
                      fullwidthW = "\xEF\xBC\xB7", emoji = "\xF0\x9F\x98\x80";
    const std::string thaiVowel = "\xE0\xB8\xB3", khmerVowel = "\xE1\x9E\xB6",
                      syllabic = "\xE1\x99\xB6", watch = "\xE2\x8C\x9A", star = "\xE2\xAD\x90",
                      lineSeparator = "\xE2\x80\xA8", acute = "\xCC\x81",
                      rightToLeft = "\xE2\x80\xAE", isolate = "\xE2\x81\xA6";
    struct {
        std::string label, release, note;
        std::string title = ""; // the window's title, where the case holds it
    } cases[] = {
        {"a tall note", "4.2.0", words},
        {"a wide release name and note", std::string(3000, '9'), std::string(3500, 'W')},
        {"three-em dashes", "4.2.0", times(600, threeEmDash)},
        {"per ten thousand signs", times(40, perTenThousand), times(600, perTenThousand)},
        {"the bismillah ligature", "4.2.0", times(200, bismillah)},
        {"ideographs and fullwidth letters", times(40, ideograph), times(300, fullwidthW)},
        {"emoji", "4.2.0", times(300, emoji)},
        {"wide glyphs among narrow text", "4.2.0",
         times(100, "ab " + threeEmDash + perTenThousand + ideograph + bismillah + "W")},
        // Letters the fonts may lack, drawn as boxes of hex digits.
        {"Thai, Khmer and Canadian vowels", times(36, thaiVowel),
         times(300, thaiVowel + khmerVowel + syllabic)},
        {"symbols shown as emoji", times(36, watch), times(300, watch + star)},
        {"line separators", "4.2.0", times(300, lineSeparator + "x")},
        {"a letter with many marks", "4.2.0", "e" + times(240, acute)},
        // The site's direction controls never turn the check's own words around.
        {"direction controls", "4.2.0" + rightToLeft, isolate + "note" + rightToLeft,
         "A new release 4.2.0\xEF\xBF\xBD is available"},
    };
    for (const auto& c : cases) {
        answer = "korvane " + bullet + " Dec 01, 2026 " + bullet + " release " + c.release + " " +
                 bullet + " " + c.note + "\n";
        auto build = startBuild();
        // The title holds the release name, which differs by case and may be 3000 digits long, so
        // only its start is matched.
        auto found = xdotool({"search", "--sync", "--name", "^A new release"});
        std::string window = found.out.substr(0, found.out.find('\n'));
        ASSERT_FALSE(window.empty()) << c.label << ": no dialog";
        // The direction controls case expects U+FFFD where the release name had its right-to-left
        // override.
        if (!c.title.empty()) {
            EXPECT_EQ(xdotool({"getwindowname", window}).out, c.title + "\n") << c.label;
        }
        auto geometry = xdotool({"getwindowgeometry", "--shell", window}).out;
        // Reads one NAME=number line of the --shell output; stoi stops at the line's end. A name
        // not found gives -1, which the checks of x and y reject.
        auto value = [&](const std::string& name) {
            size_t at = geometry.find(name + "=");
            return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
        };
        int x = value("X"), y = value("Y"), width = value("WIDTH"), height = value("HEIGHT");
        EXPECT_GE(x, 0) << c.label << "\n" << geometry;
        EXPECT_GE(y, 0) << c.label << "\n" << geometry;
        // The far edge counts, not the size alone: a dialog 600 wide fits at x = 200 but not at
        // 201. The limits are the screen size given to Xvfb.
        EXPECT_LE(x + width, 800) << c.label << "\n" << geometry;
        EXPECT_LE(y + height, 600) << c.label << "\n" << geometry;
        // The window id is used directly because press looks for the one fixed title, which not
        // every case here has.
        EXPECT_EQ(xdotool({"windowfocus", "--sync", window, "key", "Escape"}).status, 0);
        processResult_t result = build.get();
        EXPECT_EQ(result.status, 0) << c.label;
        EXPECT_LT(result.seconds, 5) << c.label << ": the dialog was not answered";
    }
}
