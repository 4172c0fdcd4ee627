// Our stand-in for CoreFoundation on systems without it: the objects, and the
// alert shown through zenity.
#include "CoreFoundation.h"
#include "TestSupport.h"
#include "ZenityReading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The dialog runner's look at whether the dialog has ended, slowed when a case asks:
// a "not yet" is given only after a pause, in which the dialog may end, so that its
// answer comes at the very end of its time, after the runner's last look.
std::atomic<int> slowLookMilliseconds{0};

extern "C" int waitid(idtype_t type, id_t id, siginfo_t* info, int options) {
    using waitid_f = int (*)(idtype_t, id_t, siginfo_t*, int);
    static waitid_f real = reinterpret_cast<waitid_f>(dlsym(RTLD_NEXT, "waitid"));
    int result = real(type, id, info, options);
    if (result == 0 && info != nullptr && info->si_pid == 0 && slowLookMilliseconds > 0)
        usleep(slowLookMilliseconds * 1000);
    return result;
}

namespace {

CFStringRef makeString(const std::string& text) {
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// A stand-in zenity first on PATH, a display, and the dialog's texts.
class alert : public ::testing::Test {
  protected:
    TempFolder folder;
    std::string savedPath = getenv("PATH");
    CFStringRef header = makeString("A new release 4.2.0 is available");
    CFStringRef message =
        makeString("Line one\n\n<b>Project</b> uses 'release' \"4.1.0\" $HOME &c.");
    CFStringRef go = makeString("Go to Download");
    CFStringRef ignore = makeString("Ignore");
    CFURLRef icon = nullptr;

    void SetUp() override {
        writeScript(folder.at("bin/zenity"),
                    "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + folder.at("arguments") +
                        "\"\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1)\n"
                        "printf '%s\\n' \"$streams\" > \"" +
                        folder.at("streams") + "\"\nenv | grep -e '^LC_' -e '^LANG' | sort > \"" +
                        folder.at("locale") +
                        "\"\necho noise\necho \"$ZENITY_COMPLAINT\" >&2\n"
                        "exit ${ZENITY_EXIT:-0}\n");
        setenv("PATH", (folder.at("bin") + ":" + savedPath).c_str(), 1);
        setenv("DISPLAY", ":99", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("ZENITY_EXIT");
        unsetenv("ZENITY_COMPLAINT");
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
            unsetenv(name);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("DISPLAY");
        for (CFTypeRef object : {CFTypeRef(header), CFTypeRef(message), CFTypeRef(go),
                                 CFTypeRef(ignore), CFTypeRef(icon)})
            if (object != nullptr)
                CFRelease(object);
    }
    SInt32 show(CFTimeInterval timeout, CFOptionFlags& response) {
        return CFUserNotificationDisplayAlert(timeout, kCFUserNotificationPlainAlertLevel, icon,
                                              nullptr, nullptr, header, message, go, ignore,
                                              nullptr, &response);
    }
    std::vector<std::string> arguments() { return splitAtZeros(readFile(folder.at("arguments"))); }
};

} // namespace

TEST(CFString, holdsACopyOfValidUtf8Only) {
    CFStringRef text = makeString("Go \xE2\x80\xA2 \xF0\x9F\x9A\x80");
    char buffer[64];
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_EQ(std::string(buffer), "Go \xE2\x80\xA2 \xF0\x9F\x9A\x80");
    EXPECT_FALSE(CFStringGetCString(text, buffer, 5, kCFStringEncodingUTF8));
    CFURLRef url =
        CFURLCreateWithFileSystemPath(kCFAllocatorDefault, text, kCFURLPOSIXPathStyle, false);
    UInt8 path[64];
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, path, sizeof path));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), "Go \xE2\x80\xA2 \xF0\x9F\x9A\x80");
    CFRelease(url);
    CFRelease(text);
    for (std::string invalid : {"\xE2\x80", "\xC3", "\x80", "a\xFF"})
        EXPECT_EQ(makeString(invalid), nullptr) << invalid;
}

TEST_F(alert, zenityGetsEveryTextAsOneArgumentTheHeaderLeadingTheTextInBold) {
    CFOptionFlags response = 99;
    EXPECT_EQ(show(5, response), 0);
    EXPECT_EQ(arguments(),
              (std::vector<std::string>{"--question", "--title=A new release 4.2.0 is available",
                                        "--text=<b>A new release 4.2.0 is available</b>\n\nLine "
                                        "one\n\n&lt;b&gt;Project&lt;/b&gt; "
                                        "uses &apos;release&apos; &quot;4.1.0&quot; $HOME &amp;c.",
                                        "--ok-label=Go to Download", "--cancel-label=Ignore",
                                        "--width=480", "--no-wrap", "--timeout=5"}));
    EXPECT_EQ(readFile(folder.at("streams")), "/dev/null\n/dev/null\n");
}

// What zenity draws is the texts as written, whatever C escapes or markup they hold:
// its unescaping and its markup reader are the real ones, GLib's and Pango's.
TEST_F(alert, zenityDrawsTheTextsAsWrittenTheHeaderInBold) {
    SKIP_UNLESS_ZENITY_CAN_BE_READ();
    const std::string title = "A new release 4.2.0 \\046 <i> is available";
    for (std::string note : {
             "R\\046D boards",
             "\\074span size=\\042xx-large\\042 foreground=\\042red\\042\\076URGENT \\074a "
             "href=\\042http://evil.example/\\042\\076click here\\074/a\\076",
             "a \\\\ b",
             "ends with \\",
             "\\t tab \\n line \\x41 \\u0041 \\",
             "<b>bold</b> &amp; &#65; \"q\" 'a'",
             "\\<b\\>",
         }) {
        CFRelease(message);
        CFRelease(header);
        message = makeString(note);
        header = makeString(title);
        CFOptionFlags response;
        ASSERT_EQ(show(5, response), 0) << note;
        std::string text = arguments().at(2);
        ASSERT_EQ(text.compare(0, 7, "--text="), 0) << text;
        zenityReading_t reading = readAsZenity(text.substr(7));
        EXPECT_TRUE(reading.readable) << note << ": " << reading.error;
        EXPECT_EQ(reading.drawn, title + "\n\n" + note);
        EXPECT_EQ(reading.spans, std::vector<markupSpan_t>{boldHeaderSpan(title)}) << note;
    }
}

TEST_F(alert, theTimeOutIsInWholeSecondsAndAnExistingIconIsShown) {
    folder.write("Template Icon.icns", appleIcon());
    CFStringRef path = makeString(folder.at("Template Icon.icns"));
    icon = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
    CFRelease(path);
    CFOptionFlags response;
    show(2.5, response);
    std::vector<std::string> words = arguments();
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[7], "--timeout=3");
    EXPECT_EQ(words[8], "--window-icon=" + folder.at("Template Icon.icns"));
    show(0, response);
    EXPECT_EQ(arguments().size(), 8u);
    EXPECT_EQ(arguments()[7], "--window-icon=" + folder.at("Template Icon.icns"));
}

// "Ignore" pressed as the time runs out, seen only after the time is up: the
// answer wins, and opens nothing.
TEST_F(alert, anAnswerAtTheVeryEndOfTheTimeStillCounts) {
    // Alive at the first look, which then takes until after the time is up; the
    // answer comes meanwhile, however slowly the dialog starts.
    writeScript(folder.at("bin/zenity"), "#!/bin/sh\nsleep 0.1\nexit 1\n");
    slowLookMilliseconds = 2600; // past the time-out and the two seconds beyond it
    CFOptionFlags response = 99;
    SInt32 status = show(0.3, response);
    slowLookMilliseconds = 0;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(response, CFOptionFlags(kCFUserNotificationAlternateResponse));
}

// A dialog program deaf to TERM when its time is up (a wrapper ignoring it while
// its child shows the window) is ended within its second of grace, once it has had
// two seconds beyond its time-out to end itself; ended so, it gave no answer.
TEST_F(alert, aDialogThatOutlivesItsTimeIsEndedWithinASecondOfGrace) {
    writeScript(folder.at("bin/zenity"), "#!/bin/sh\ntrap '' TERM\nsleep 30\nexit 0\n");
    CFOptionFlags response = 99;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(show(0.3, response), -1);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(response, 99u);
    EXPECT_GT(seconds, 0.3 + 2);
    EXPECT_LT(seconds, 0.3 + 2 + 1.5); // its second of grace, and not two
}

// zenity's own time-out (its exit status 5) comes a moment after its window is
// drawn: within the two seconds it has beyond its time, it is the user's unanswered
// dialog, which opens the page as "Go to Download" does.
TEST_F(alert, aDialogEndingItselfJustAfterItsTimeIsLeftUnanswered) {
    writeScript(folder.at("bin/zenity"), "#!/bin/sh\nsleep 0.8\nexit 5\n");
    CFOptionFlags response = 99;
    EXPECT_EQ(show(0.3, response), 0);
    EXPECT_EQ(response, CFOptionFlags(kCFUserNotificationCancelResponse));
}

// A caller that ignores SIGCHLD has its children reaped unseen: the dialog's end
// cannot be known, and the alert is one not shown, never "Go to Download".
TEST_F(alert, withSIGCHLDIgnoredIgnoreStaysIgnore) {
    setenv("ZENITY_EXIT", "1", 1);
    struct sigaction ignore = {}, former = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &former), 0);
    CFOptionFlags response = 99;
    SInt32 status = show(5, response);
    sigaction(SIGCHLD, &former, nullptr);
    EXPECT_TRUE(status == -1 || response == CFOptionFlags(kCFUserNotificationAlternateResponse))
        << status << " " << response;
}

TEST_F(alert, aMissingIconIsLeftOut) {
    CFStringRef path = makeString(folder.at("missing.icns"));
    icon = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
    CFRelease(path);
    CFOptionFlags response;
    show(5, response);
    EXPECT_EQ(arguments().size(), 8u);
}

TEST_F(alert, zenitysExitStatusGivesTheResponse) {
    struct {
        const char* exit;
        SInt32 status;
        CFOptionFlags response;
    } cases[] = {{"0", 0, 0}, {"1", 0, 1}, {"5", 0, 3}, {"2", -1, 99}, {"-1", -1, 99}};
    for (const auto& c : cases) {
        setenv("ZENITY_EXIT", c.exit, 1);
        CFOptionFlags response = 99;
        EXPECT_EQ(show(5, response), c.status) << c.exit;
        EXPECT_EQ(response, c.response) << c.exit;
    }
}

TEST_F(alert, withoutADisplayOrZenityNothingIsShown) {
    CFOptionFlags response = 99;
    unsetenv("DISPLAY");
    EXPECT_EQ(show(5, response), -1);
    setenv("DISPLAY", "", 1);
    EXPECT_EQ(show(5, response), -1);
    EXPECT_FALSE(pathExists(folder.at("arguments")));
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(show(5, response), 0);
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":99", 1);
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(show(5, response), -1);
    EXPECT_EQ(response, 0u);
}

// The dialog's image loader reads the format from the bytes, not the name: a file
// named like an icon that is another picture, or no small Apple icon file, is left out.
TEST_F(alert, anIconThatIsNoSmallAppleIconFileIsLeftOut) {
    folder.makeFolder("icons");
    ASSERT_EQ(mkfifo(folder.at("icons/fifo.icns").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", folder.at("icons/zero.icns").c_str()), 0);
    folder.write("icons/huge.icns", appleIcon(17 << 20));
    ASSERT_EQ(truncate(folder.at("icons/huge.icns").c_str(), 17 << 20), 0);
    folder.write("icons/svg.icns",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8000\" height=\"8000\">"
                 "<filter id=\"b\"><feGaussianBlur stdDeviation=\"900\"/></filter>"
                 "<rect width=\"8000\" height=\"8000\" filter=\"url(#b)\"/></svg>");
    folder.write("icons/png.icns", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    folder.write("icons/empty.icns", "");
    folder.write("icons/short.icns", "icns");
    folder.write("icons/length.icns", appleIcon(2000));
    folder.write("icons/shorter.icns", appleIcon(100)); // its length field below its size
    folder.write("icons/upper.icns", "ICNS" + appleIcon().substr(4));
    for (const char* name :
         {"fifo.icns", "zero.icns", "huge.icns", "svg.icns", "png.icns", "empty.icns", "short.icns",
          "length.icns", "shorter.icns", "upper.icns", ""}) {
        CFStringRef path = makeString(folder.at("icons/") + name);
        icon =
            CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
        CFRelease(path);
        CFOptionFlags response;
        EXPECT_EQ(show(5, response), 0) << name;
        EXPECT_EQ(arguments().size(), 8u) << name;
        CFRelease(icon);
        icon = nullptr;
    }
}

// An Apple icon file of exactly the largest size taken is shown.
TEST_F(alert, anIconOfSixteenMebibytesIsShown) {
    folder.write("largest.icns", appleIcon(16 << 20));
    ASSERT_EQ(truncate(folder.at("largest.icns").c_str(), 16 << 20), 0);
    CFStringRef path = makeString(folder.at("largest.icns"));
    icon = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
    CFRelease(path);
    CFOptionFlags response;
    EXPECT_EQ(show(5, response), 0);
    ASSERT_EQ(arguments().size(), 9u);
    EXPECT_EQ(arguments()[8], "--window-icon=" + folder.at("largest.icns"));
}

TEST_F(alert, zenityAlwaysGetsAUtf8CharacterLocale) {
    struct {
        std::vector<std::pair<const char*, const char*>> given;
        std::string seen;
    } cases[] = {
        {{}, "LC_ALL=C.UTF-8\n"},
        {{{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, "LANG=C.UTF-8\nLC_ALL=C.UTF-8\n"},
        {{{"LANG", "POSIX"}}, "LANG=POSIX\nLC_ALL=C.UTF-8\n"},
        {{{"LANG", "xx_YY.UTF-8"}}, "LANG=xx_YY.UTF-8\nLC_ALL=C.UTF-8\n"},
        {{{"LANG", "C.UTF-8"}}, "LANG=C.UTF-8\n"},
        {{{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, "LANG=C\nLC_CTYPE=C.UTF-8\n"},
    };
    for (const auto& c : cases) {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
            unsetenv(name);
        for (const auto& [name, value] : c.given)
            setenv(name, value, 1);
        CFOptionFlags response;
        EXPECT_EQ(show(5, response), 0);
        EXPECT_EQ(readFile(folder.at("locale")), c.seen) << c.seen;
    }
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        unsetenv(name);
}

// What the caller's standard error receives while the dialog runs.
std::string standardErrorDuring(const std::function<void()>& action, const std::string& file) {
    fflush(stderr);
    int saved = dup(2);
    int capture = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(capture, 2);
    close(capture);
    action();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return readFile(file);
}

TEST_F(alert, zenitysComplaintsStayOutOfTheLog) {
    setenv("ZENITY_COMPLAINT", "(zenity:1): Gtk-WARNING **: 12:00:00.000: theme parsing error", 1);
    CFOptionFlags response = 99;
    SInt32 status = -2;
    EXPECT_EQ(standardErrorDuring([&] { status = show(5, response); }, folder.at("stderr")), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(response, 0u);
}

// The dialog program holds /dev/null as its input and output, and no other
// descriptor: find, which the stand-in becomes, lists its own. Not even what the
// test program itself was handed open is passed on.
TEST_F(alert, theDialogGetsItsStreamsAndNoOtherDescriptor) {
    writeScript(folder.at("bin/zenity"), "#!/bin/sh\nexec find /proc/self/fd/ -lname /dev/null "
                                         "-fprint \"" +
                                             folder.at("descriptors") + "\"\n");
    int handedDown = open("/dev/null", O_RDONLY);
    ASSERT_GE(handedDown, 3);
    CFOptionFlags response;
    EXPECT_EQ(show(5, response), 0);
    close(handedDown);
    EXPECT_EQ(readFile(folder.at("descriptors")), "/proc/self/fd/0\n/proc/self/fd/1\n");
}

TEST_F(alert, aDisplayThatCannotBeOpenedIsNoAnswer) {
    setenv("ZENITY_EXIT", "1", 1);
    setenv("ZENITY_COMPLAINT", "(zenity:1): Gtk-WARNING **: 12:00:00.000: cannot open display: :99",
           1);
    CFOptionFlags response = 99;
    EXPECT_EQ(show(5, response), -1);
    EXPECT_EQ(response, 99u);
}

// The program's state letter in /proc, or 0 once it is gone.
char processState(pid_t process) {
    std::string stat = readFile("/proc/" + std::to_string(process) + "/stat");
    size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

bool hasEnded(pid_t process) {
    char state = processState(process);
    return state == 0 || state == 'Z' || state == 'X';
}

TEST_F(alert, aDialogThatOverstaysItsTimeIsClosedWithItsWholeGroup) {
    struct {
        const char* name;
        std::string script;
        double atMost;
    } cases[] = {
        {"hangs", "sleep 30 & echo $! > \"$PIDS\"\nwait\n", 3.5},
        {"ignores the request to end", "trap '' TERM\nsleep 30 & echo $! > \"$PIDS\"\nwait\n", 4.5},
        // The window's process is asked to end too, and has the grace to do so: it
        // takes a moment, which a process ended at once would not have had.
        {"ends on the request, its window's process asked as well",
         "sh -c 'trap \"sleep 0.3; echo asked > \\\"$ASKED\\\"; exit 0\" TERM; "
         "while :; do sleep 0.1; done' "
         "&\n"
         "echo $! > \"$PIDS\"\nwait\n",
         3.5},
    };
    for (const auto& c : cases) {
        writeScript(folder.at("bin/zenity"), "#!/bin/sh\n" + c.script);
        setenv("PIDS", folder.at("pids").c_str(), 1);
        setenv("ASKED", folder.at("asked").c_str(), 1);
        std::filesystem::remove(folder.at("asked"));
        CFOptionFlags response = 99;
        auto start = std::chrono::steady_clock::now();
        // Ended by us: a dialog that never ran its course is no answer.
        EXPECT_EQ(show(0.5, response), -1) << c.name;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, c.atMost) << c.name;
        EXPECT_EQ(response, 99u) << c.name;
        pid_t grandchild = atoi(readFile(folder.at("pids")).c_str());
        ASSERT_GT(grandchild, 0) << c.name;
        for (int waited = 0; waited < 100 && !hasEnded(grandchild); ++waited)
            usleep(10000);
        EXPECT_TRUE(hasEnded(grandchild)) << c.name;
        if (!hasEnded(grandchild))
            kill(grandchild, SIGKILL);
        if (c.script.find("ASKED") != std::string::npos) {
            EXPECT_EQ(readFile(folder.at("asked")), "asked\n") << c.name;
        }
    }
    unsetenv("PIDS");
    unsetenv("ASKED");
}
