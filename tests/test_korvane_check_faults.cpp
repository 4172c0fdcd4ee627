// korvane_check against what real builds throw at it: a release service that
// misbehaves, make files that are not files, and paths built to break a shell
// command. The build must go on, print exactly what it should, and lose nothing.
#include "CheckRun.h"
#include "Namespaces.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

// An overload beside the pause() of unistd.h, which takes no argument and waits for a signal; this
// one returns by itself.
void pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// What a run prints when the website offers 4.2.0 and the project's own make file says 4.1.0.
// Tests that replace the fixture's make files write 4.1.0 again where they expect this text.
const std::string fullReport =
    openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner;

} // namespace

// Each case is a different way to get no usable answer, and all must look alike from outside: the
// two banners, status 0, and an end within 1.5 s. The first build is marked so that a dialog could
// come up, which makes its absence at the end mean something.
TEST_F(checkRun, aWebSiteThatCannotAnswerNeverHoldsUpTheBuild) {
    markFirstBuild();
    HttpServer* faulty = nullptr; // the server of the case, for its handler to see it stop
    struct {
        std::string label;
        httpHandler_f handler;
        bool listening = true;
        bool refused = false;
    } cases[] = {
        {"refused", nullptr, false, true},
        {"never accepts", nullptr, false},
        {"accepts and never answers",
         [&](int, const std::string&) { faulty->pauseUnlessStopping(60000); }},
        {"slower than a second",
         [&](int connection, const std::string&) {
             // The reply is correct but comes 1.5 s after the request, so a run that waited for it
             // would break the time limit below and print a report as well.
             faulty->pauseUnlessStopping(1500);
             sendReply(connection, 200, answerFor("4.2.0"));
         }},
        {"one byte every 100 ms",
         [&](int connection, const std::string&) {
             // Some data arrives every 100 ms, so a limit on silence alone would never strike; the
             // limit has to be on the whole transfer. By 1.5 s only about 15 bytes of the body
             // have been sent.
             sendBytes(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
             for (char byte : answerFor("4.2.0")) {
                 // Looked at before each byte, so that stopping the server does not have to wait
                 // for the rest of the answer at 100 ms a byte.
                 if (faulty->stopping())
                     return;
                 sendBytes(connection, std::string(1, byte));
                 pause(100);
             }
         }},
        {"resets mid-body",
         [&](int connection, const std::string&) {
             // The body holds the complete answer, but 10000 bytes are promised. A transfer that
             // breaks off counts as no answer, even though the marker had already arrived.
             sendBytes(connection,
                       "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + answerFor("4.2.0"));
             // Time for the bytes to reach the reader: a reset can discard data not yet read, and
             // the case would then only test an empty body.
             pause(50);
             // Lingering switched on with a time of 0 makes the coming close send a reset instead
             // of the normal end of a connection.
             linger reset = {1, 0};
             setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         }},
        {"no marker",
         [&](int connection, const std::string&) {
             sendReply(connection, 200, "<html>Korvane 4.2.0</html>");
         }},
        {"empty", [&](int connection, const std::string&) { sendReply(connection, 200, ""); }},
    };
    for (auto& c : cases) {
        auto server = std::make_unique<HttpServer>(c.handler, c.listening);
        // Set before the run: the handlers were written before any server existed and reach theirs
        // through this pointer as soon as a connection comes.
        faulty = server.get();
        website = server->address();
        // The address stays in website while its server is gone, so the connection goes to a port
        // where nobody listens any more.
        if (c.refused)
            server.reset();
        auto result = run();
        EXPECT_EQ(result.out, openingBanner + closingBanner) << c.label;
        EXPECT_EQ(result.status, 0) << c.label;
        EXPECT_LT(result.seconds, 1.5) << c.label;
    }
    // Looked at once for all the cases: the record stays until the test ends, so a dialog in any
    // of them would show here.
    EXPECT_FALSE(pathExists(home.at("zenity.record")));
}

TEST_F(checkRun, aClosedLogNeverFailsTheBuild) {
    answer = answerFor("4.2.0");
    markFirstBuild();
    // With no reader left on its output, a write raises SIGPIPE, which by default ends the writer.
    // Each run must still reach the status it would have had with a reader.
    options.outputReaderGone = true;
    struct {
        std::string label;
        std::vector<std::string> arguments, variables;
        int status;
    } cases[] = {
        {"a report and a dialog", {}, {}, 0},
        {"-v", {"-v"}, {}, 0},
        {"?", {"?"}, {}, 0},
        {"no project", {}, {"PROJECT_FILE_PATH"}, 1},
    };
    // The environment is built by hand and passed to runProgram(), as the last case has to leave
    // one variable out altogether.
    for (const auto& c : cases) {
        std::vector<std::string> environment = {"PATH=" + home.at("bin") + ":/usr/bin:/bin",
                                                "PROJECT_NAME=Blink", "KORVANE_WEBSITE=" + website,
                                                "DISPLAY=:99"};
        // Only whether the list is empty counts, not the name in it: the one case with an entry
        // runs without PROJECT_FILE_PATH and is to end with status 1.
        if (c.variables.empty())
            environment.push_back("PROJECT_FILE_PATH=" +
                                  home.at("Documents/Blink/Blink.xcodeproj"));
        auto result = runProgram(checkProgram, c.arguments, environment, options);
        EXPECT_EQ(result.status, c.status) << c.label;
        EXPECT_EQ(result.err, "") << c.label;
    }
    // The lost output did not cut the first case short: its dialog was answered and the browser
    // got the download page as its single argument.
    EXPECT_EQ(browserArguments(), std::vector<std::string>{website + "/download"});
}

// An ignored signal stays ignored across exec. If the check ignores SIGPIPE for its own sake, it
// must put the default back for the programs it starts, or they would go on writing to a pipe that
// nobody reads.
TEST_F(checkRun, theProgramsItStartsStillEndWhenTheirReaderGoes) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    // With About.mk gone the release is looked for in Step2.mk, and that search is what starts
    // grep.
    std::filesystem::remove(home.at(project + "/Makefiles/About.mk"));
    home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
    // Each stand-in records the signals ignored by a program it starts.
    for (const char* program : {"zenity", "xdg-open", "grep"})
        writeScript(home.at(std::string("bin/") + program),
                    std::string("#!/bin/sh\n/bin/grep ^SigIgn: /proc/self/status > \"") +
                        home.at(std::string(program) + ".ignored") + "\"\n" +
                        (program == std::string("grep") ? "exec /bin/grep \"$@\"\n" : ""));
    options.outputReaderGone = true;
    EXPECT_EQ(run().status, 0);
    for (const char* program : {"zenity", "xdg-open", "grep"}) {
        // A program may still be writing when the check has already ended, so its file gets up to
        // 2 s to fill.
        std::string line = readWhenWritten(home.at(std::string(program) + ".ignored"), 2000);
        unsigned long long ignored = ~0ull;
        // The blank in the format matches any white space, including the tab that /proc puts after
        // the colon.
        ASSERT_EQ(sscanf(line.c_str(), "SigIgn: %llx", &ignored), 1) << program << ": " << line;
        // The mask has bit n - 1 set for an ignored signal n. SIGPIPE is 13 on Linux, so the bit
        // is 1 << 12: a mask of 1000 in hexadecimal would fail here, one of 0 passes.
        EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << program << ": " << line;
    }
}

// A check that put its own handler on SIGINT without looking at what it inherited would end at the
// interrupt, after about 0.3 s and with status 130. It has to leave an ignored signal ignored.
TEST_F(checkRun, aBuildJobThatIgnoresInterruptsKeepsIgnoringThemWhileTheDialogIsUp) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    writeScript(home.at("bin/zenity"), "#!/bin/sh\nsleep 1\nexit 1\n"); // then "Ignore"
    // As a shell starts a job in the background: interrupts ignored.
    options.prepareChild = [] { return signal(SIGINT, SIG_IGN) != SIG_ERR; };
    // Written by the callback when the program starts and read by the interrupting thread, hence
    // atomic.
    std::atomic<pid_t> check{0};
    options.started = [&](pid_t started) { check = started; };
    std::thread interrupt([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Still 0 if nothing was started in time; kill() with 0 would send the interrupt to this
        // test's own process group.
        if (check > 0)
            kill(check, SIGINT);
    });
    auto result = run();
    interrupt.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, fullReport);
    // The dialog sleeps for 1 s, so a run this long has waited for its answer and not left at the
    // interrupt.
    EXPECT_GT(result.seconds, 0.9);
}

// Whatever signal ends the check while its dialog is up, the dialog goes with it
// and no browser opens; even SIGKILL, which nothing can catch, takes a dialog of
// one process. A dialog of two processes (a wrapper that starts the window and
// waits for it) is reached by the parent-death signal in its wrapper alone, so
// only the check's own handling ends the window too: for every signal that ends
// the check and can be caught. Both dialogs are deaf to the usual signals.
TEST_F(checkRun, anySignalThatEndsTheCheckTakesItsDialogWithIt) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    // Several of these signals, such as SIGQUIT and SIGSEGV, write a core file by default. The
    // limit of 0 keeps the many runs from leaving any and from spending time on them.
    options.prepareChild = [] {
        rlimit noCore = {0, 0};
        return setrlimit(RLIMIT_CORE, &noCore) == 0;
    };
    std::vector<int> toOneProcess = {SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGKILL, SIGTERM};
    std::vector<int> toTwoProcesses = {
        SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
        SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS};
#ifdef __linux__
    // Linux's own: the stack fault, the power failure and the real-time signals.
    toOneProcess.push_back(SIGRTMIN + 3);
    toTwoProcesses.insert(toTwoProcesses.end(),
                          {SIGSTKFLT, SIGPWR, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX});
#endif
    struct {
        // With exec the sleep takes the shell's place and there is one process; without it the
        // shell stays as a parent that waits for its child, the sleep.
        std::string label, window; // how the stand-in shows its window
        std::vector<int> signals;
    } dialogs[] = {
        {"one process", "exec sleep 30", toOneProcess},
        {"two processes", "sleep 30", toTwoProcesses},
    };
    for (const auto& dialog : dialogs) {
        // The signals are ignored before the process id is written, so whoever has read the id
        // finds the dialog already deaf. Ignoring passes on to the sleep, whether by exec or as a
        // child.
        writeScript(home.at("bin/zenity"), "#!/bin/sh\ntrap '' HUP INT QUIT TERM ALRM USR1 USR2\n"
                                           "echo $$ > \"" +
                                               home.at("dialog.pid") + "\"\n" + dialog.window +
                                               "\n");
        for (int signal : dialog.signals) {
            SCOPED_TRACE(dialog.label + ", " + strsignal(signal));
            markFirstBuild();
            // An id left from the round before would make the thread send its signal at once,
            // before this round's dialog is up.
            std::filesystem::remove(home.at("dialog.pid"));
            std::atomic<pid_t> check{0};
            options.started = [&](pid_t started) { check = started; };
            std::thread stop([&] {
                // The signal waits for the dialog's id to appear, for up to 5 s. If none comes,
                // nothing is sent and the checks on the result below fail.
                if (!readWhenWritten(home.at("dialog.pid"), 5000).empty() && check > 0)
                    kill(check, signal);
            });
            auto result = run();
            stop.join();
            // Death by a signal is counted as shells do: SIGTERM, 15, gives 143 and SIGKILL, 9,
            // gives 137. The check must therefore die of the very signal it got, even where it
            // caught it to end the dialog first.
            EXPECT_EQ(result.status, 128 + signal);
            // The new release is printed before the dialog, the installed one and the closing
            // banner after it. The first part must already be written out when the dialog comes
            // up, since a process ended by SIGKILL can flush nothing.
            EXPECT_EQ(result.out, openingBanner + newReleaseLines("4.2.0"));
            // A window left behind would sleep for up to 30 s, far beyond this limit.
            EXPECT_LT(result.lingeringSeconds, 0.5) << "the dialog stayed";
            EXPECT_FALSE(pathExists(home.at("xdg-open.record")));
        }
    }
}

// A caller that ignores SIGCHLD hands that down; the check still knows how its
// dialog ended, and only "Go to Download" or the time running out opens the page.
TEST_F(checkRun, aCallerThatIgnoresChildSignalsStillGetsTheAnswerGiven) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    // While SIGCHLD is ignored, the system discards a child's exit status and waitpid() ends with
    // ECHILD. The setting survives exec, so the check has to undo it before it can learn how the
    // dialog ended.
    options.prepareChild = [] { return signal(SIGCHLD, SIG_IGN) != SIG_ERR; };
    // One script plays every case: its exit status and what it complains of come from the
    // environment of the run.
    writeScript(home.at("bin/zenity"), "#!/bin/sh\nprintf '%s' \"$COMPLAINT\" >&2\n"
                                       "exit $ZENITY_EXIT\n");
    struct {
        std::string exit, complaint;
        bool opensThePage;
    } cases[] = {
        {"0", "", true},                            // Go to Download
        {"5", "", true},                            // its time ran out
        {"1", "", false},                           // Ignore
        {"1", "cannot open display: :99\n", false}, // never shown
        {"3", "", false},                           // zenity broken
    };
    for (const auto& c : cases) {
        // Done again for each case, since each run has to come as far as the dialog.
        markFirstBuild();
        // The record of an earlier case that opened the page would be taken for this one's.
        std::filesystem::remove(home.at("xdg-open.record"));
        auto result = run({"ZENITY_EXIT=" + c.exit, "COMPLAINT=" + c.complaint});
        EXPECT_EQ(result.status, 0) << c.exit << " " << c.complaint;
        // The answer decides about the browser alone; the report is the same whatever the dialog
        // does.
        EXPECT_EQ(result.out, fullReport) << c.exit << " " << c.complaint;
        EXPECT_EQ(pathExists(home.at("xdg-open.record")), c.opensThePage)
            << c.exit << " " << c.complaint;
    }
}

namespace {

// A port that takes connections and never serves them; it tells whether anyone came.
class Listener {
  public:
    Listener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Makes accept() in wasReached() return at once when nobody has come, instead of blocking
        // the test.
        fcntl(socket_, F_SETFL, O_NONBLOCK);
        // Keeps the programs started by the test from inheriting the socket.
        fcntl(socket_, F_SETFD, FD_CLOEXEC);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The address asks for port 0, so the system picks a free one at bind(), and getsockname()
        // then tells which. The steps need this order, and the first that goes wrong ends the
        // chain.
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(socket_, 16) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(socket_); }
    std::string hostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
    // The system completes connections by itself and queues them, so a visitor is seen even if it
    // has long gone again. Each call takes one connection off the queue, so one that was reported
    // is not reported again.
    bool wasReached() {
        int connection = accept(socket_, nullptr, nullptr);
        if (connection >= 0)
            close(connection);
        return connection >= 0;
    }

  private:
    int socket_ = -1;
    int port_ = 0;
};

} // namespace

// The website's address is a setting, and anything other than HTTP in it must end like a site that
// gives no answer: no file read, no other protocol spoken, no time lost.
TEST_F(checkRun, aWebSiteOfAnotherSchemeIsNoAnswer) {
    markFirstBuild();
    home.write("site/release.php", answerFor("4.2.0"));
    home.makeFolder("fifo");
    // Opening a FIFO to read blocks until somebody opens it to write, and here nobody does.
    ASSERT_EQ(mkfifo(home.at("fifo/release.php").c_str(), 0600), 0);
    home.makeFolder("zero");
    // This one can be read without end.
    ASSERT_EQ(symlink("/dev/zero", home.at("zero/release.php").c_str()), 0);
    Listener peer;
    // The first request is plain HTTP; it is the redirect that leads to the file, so the limit on
    // schemes has to hold for redirects too.
    HttpServer redirect([&](int connection, const std::string&) {
        sendReply(connection, 302, "", "Location: file://" + home.at("site/release.php") + "\r\n");
    });
    for (std::string site :
         {"file://" + home.at("site"), "file://" + home.at("fifo"), "file://" + home.at("zero"),
          redirect.address(), "telnet://" + peer.hostAndPort(), "dict://" + peer.hostAndPort(),
          "gopher://" + peer.hostAndPort(), "ftp://" + peer.hostAndPort(),
          "smtp://" + peer.hostAndPort(), "ldap://" + peer.hostAndPort()}) {
        website = site;
        auto result = run();
        EXPECT_EQ(result.out, openingBanner + closingBanner) << site;
        EXPECT_EQ(result.err, "") << site;
        EXPECT_LT(result.seconds, 1.5) << site;
        // Six of the addresses lead to the same listener. It is asked after each run, so a
        // connection is put down to the address that caused it.
        EXPECT_FALSE(peer.wasReached()) << site;
    }
}

TEST_F(checkRun, aNameServerThatNeverAnswersNeverHoldsUpTheBuild) {
    markFirstBuild();
    // The resolver alone would wait 30 s for each of five tries.
    home.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    std::string settings = home.at("resolv.conf");
    // The order matters: the namespaces come first, so that the mount and the network belong to
    // the child alone. A new network namespace starts with its loopback down, so that is brought
    // up before the name server uses it.
    options.prepareChild = [&] {
        return enterNamespacesOfItsOwn() && bindOver(settings.c_str(), "/etc/resolv.conf") &&
               bringUpLoopback() && startASilentNameServer();
    };
    // Not every system lets a process make namespaces; where the preparation cannot be done, the
    // test is skipped and does not count as failed.
    SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(options.prepareChild);
    // A name and not an address, so that the resolver is needed at all. Its wait has to fall under
    // the same limit as the rest of the fetch.
    website = "http://kit.example.test";
    auto result = run();
    EXPECT_EQ(result.out, openingBanner + closingBanner);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(result.seconds, 1.5);
}

TEST_F(checkRun, anAnswerIsReadAsBytesToItsFirstMebibyte) {
    const size_t mebibyte = 1024 * 1024;
    std::string binary;
    // 1024 bytes, every value four times over, with NULs and line feeds among them.
    for (int round = 0; round < 4; ++round)
        for (int byte = 0; byte < 256; ++byte)
            binary += static_cast<char>(byte);
    std::string marker = answerFor("4.2.0");
    // Unlike in the cases built from answerFor(), no line feed comes before this text: with the
    // filling in front of it, all that is read is one unfinished line.
    const std::string lineAlone =
        "korvane " + bullet + " Dec 01, 2026 " + bullet + " release 4.20.0 " + bullet + " x\n";
    // An empty expectation means not even the banners, as no first build is marked here. In the
    // cut cases the first MiB ends right behind "4.2": "0.0 " begins at the fourth character of
    // "4.20.0 ", and the filling is as much shorter than a MiB as the text before that point is
    // long. Taken as it stands, "4.2" would pass for a release newer than 4.1.0, so a line that is
    // cut must not count.
    struct {
        std::string label, body;
        std::string expected;
    } cases[] = {
        {"binary and NULs", binary + std::string(3, '\0') + "\n" + marker + binary, fullReport},
        {"the marker ends the first MiB", std::string(mebibyte - marker.size(), 'x') + marker,
         fullReport},
        {"the marker begins just beyond it",
         std::string(mebibyte - marker.find("korvane"), 'x') + marker, ""},
        {"the marker line is cut by it, after release 4.2 of 4.20.0",
         std::string(mebibyte - answerFor("4.20.0").find("0.0 "), 'x') + answerFor("4.20.0"), ""},
        {"no line feed in it, and the marker line cut after release 4.2 of 4.20.0",
         std::string(mebibyte - (lineAlone.find("4.20.0") + 3), 'x') + lineAlone, ""},
        {"20 MB before the marker", std::string(20 * mebibyte, 'x') + "\n" + marker, ""},
        {"binary alone", binary + std::string(1000, '\0'), ""},
    };
    for (const auto& c : cases) {
        answer = c.body;
        auto result = run();
        EXPECT_EQ(result.out, c.expected) << c.label;
        EXPECT_EQ(result.status, 0) << c.label;
        EXPECT_LT(result.seconds, 1.5) << c.label;
    }
}

TEST_F(checkRun, aHugeAnswerIsCutAtItsFirstMebibyteAndCostsNoMemory) {
    // An ordinary run first, to have its peak memory to compare with.
    auto small = run();
    ASSERT_EQ(small.status, 0);
    const size_t huge = 200 * 1024 * 1024;
    // Counted in the server's handler and read by the test, hence atomic.
    std::atomic<size_t> sent{0};
    HttpServer flood([&](int connection, const std::string&) {
        // The marker comes first, so the report can be made from the part that is read. A body the
        // check itself stops reading counts as an answer, unlike one that the server breaks off.
        sendBytes(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(huge) +
                                  "\r\n\r\n" + answerFor("4.2.0"));
        std::string piece(65536, 'x');
        // Goes on until the check closes the connection, which makes send() fail. MSG_NOSIGNAL
        // turns the SIGPIPE this would raise in the test itself into a plain error.
        while (sent < huge && !flood.stopping() &&
               send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) > 0)
            sent += piece.size();
    });
    website = flood.address();
    auto result = run();
    EXPECT_EQ(result.out, fullReport);
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(result.seconds, 1.5);
    // Room for 4 MiB more than the small answer took: enough for the first MiB and its handling,
    // far too little for 200.
    EXPECT_LT(result.peakKilobytes, small.peakKilobytes + 4 * 1024)
        << "a small answer takes " << small.peakKilobytes << " kB";
    // More than 1 MiB may leave the server, as the socket buffers on both sides fill as well; 20
    // MiB would mean that the check went on reading.
    EXPECT_LT(sent, huge / 10u);
}

namespace {

// What stands at a make file's place, made by the case.
struct fileFault_t {
    std::string label;
    // A plain function pointer, to which a lambda converts only if it captures nothing; all it
    // knows is the path. Nothing may stand at that path yet, or mkfifo() and symlink() fail.
    void (*make)(const std::string& path);
};

// The folder is made with another inside it, so it is not empty. The links matter beside the FIFO
// itself: what they lead to has to be looked at, not just the entry at the path.
const fileFault_t fileFaults[] = {
    {"a folder", [](const std::string& path) { std::filesystem::create_directories(path + "/x"); }},
    {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0644); }},
    {"a link to /dev/zero", [](const std::string& path) { symlink("/dev/zero", path.c_str()); }},
    {"a link to a FIFO",
     [](const std::string& path) {
         // The FIFO lies next to the path under a name of its own, and the path itself is only the
         // link.
         mkfifo((path + ".fifo").c_str(), 0644);
         symlink((path + ".fifo").c_str(), path.c_str());
     }},
};

} // namespace

TEST_F(checkRun, anAboutMakeThatIsNoFileGivesWayToStepTwo) {
    for (const auto& fault : fileFaults) {
        // Clears away what the case before put there. A link is removed as a link, so /dev/zero is
        // not touched.
        std::filesystem::remove_all(home.at(project + "/Makefiles"));
        // 4.0.0 and not the usual 4.1.0, so that the version in the request below shows which file
        // it came from.
        home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.0.0\n");
        fault.make(home.at(project + "/Makefiles/About.mk"));
        // Taken after the fault is in place and compared after the run: the check may read in the
        // project but must leave everything as it was.
        std::string before = describeTree(home.path());
        auto result = run();
        EXPECT_EQ(result.out, openingBanner + closingBanner) << fault.label;
        EXPECT_LT(result.seconds, 1.5) << fault.label;
        EXPECT_EQ(service.targets().back(), "/release.php?tag=&ver=4.0.0&val=check") << fault.label;
        EXPECT_EQ(describeTree(home.path()), before) << fault.label;
    }
}

// With neither make file to read, the new release is still reported, with an empty installed one
// beside it. The check must not wait on the file nor read it without end.
TEST_F(checkRun, aStepTwoThatIsNoFileGivesNoRelease) {
    answer = answerFor("4.2.0");
    for (const auto& fault : fileFaults) {
        std::filesystem::remove_all(home.at(project + "/Makefiles"));
        home.makeFolder(project + "/Makefiles");
        fault.make(home.at(project + "/Makefiles/Step2.mk"));
        std::string before = describeTree(home.path());
        auto result = run();
        EXPECT_EQ(result.out,
                  openingBanner + newReleaseLines("4.2.0") + installedLine("") + closingBanner)
            << fault.label;
        EXPECT_LT(result.seconds, 1.5) << fault.label;
        EXPECT_EQ(describeTree(home.path()), before) << fault.label;
    }
}

// The same faults in the template, in its About.mk and its About.txt at once. Its Step2.mk is a
// real file, so the template's release can still be found there.
TEST_F(checkRun, theTemplatesMakeFilesMayBeNoFilesEither) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    for (const auto& fault : fileFaults) {
        std::filesystem::remove_all(home.at(templateFolder));
        home.makeFolder(templateFolder + "/Makefiles");
        home.makeFolder(templateFolder + "/About");
        fault.make(home.at(templateFolder + "/Makefiles/About.mk"));
        home.write(templateFolder + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
        fault.make(home.at(templateFolder + "/About/About.txt"));
        markFirstBuild();
        auto result = run();
        EXPECT_EQ(result.out, fullReport) << fault.label;
        EXPECT_LT(result.seconds, 1.5) << fault.label;
    }
}

TEST_F(checkRun, aFifoSwappedInForAKitFileNeverHoldsUpTheBuild) {
    struct {
        // A folder named here loses its About.mk and gets a Step2.mk instead, so that the check
        // takes the way that leads to the file under test.
        std::string file, folderWithoutAboutMake;
    } cases[] = {
        {project + "/Makefiles/About.mk", ""},
        {project + "/Makefiles/Step2.mk", project},
        {templateFolder + "/About/About.txt", templateFolder},
    };
    // A bound for a run that does block on the FIFO, so that the test fails instead of hanging.
    options.timeoutSeconds = 5;
    for (const auto& c : cases) {
        // Called by hand on top of the call the framework makes before the test, to give every
        // case fresh files.
        SetUp();
        if (!c.folderWithoutAboutMake.empty()) {
            std::filesystem::remove(home.at(c.folderWithoutAboutMake + "/Makefiles/About.mk"));
            home.write(c.folderWithoutAboutMake + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
        }
        std::string file = home.at(c.file);
        // One line for either kind of make file, so the same content serves whichever file is
        // being swapped.
        std::string content = "KORVANE_RELEASE = 4.1.0\nRELEASE_NOW := 4.1.0\n";
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            // A FIFO and a regular file take the file's place in turn, each in one step.
            for (int round = 0; !done; ++round) {
                // Made under another name in the same folder and then renamed: rename() replaces
                // the old entry in one step, so there is no moment without a file at the path. It
                // also frees the name for the next round.
                std::string aside = file + ".aside";
                if (round % 2 == 0)
                    mkfifo(aside.c_str(), 0644);
                else
                    std::ofstream(aside, std::ios::binary) << content;
                rename(aside.c_str(), file.c_str());
            }
        });
        // A case ends after 150 runs or 4 s, whichever comes first, so a slow machine does fewer
        // runs and not longer ones.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        for (int run = 0; run < 150 && std::chrono::steady_clock::now() < end; ++run) {
            // The loop's counter hides the method of the same name, hence this->. The output is
            // not compared, as it depends on what stood at the path at that moment.
            auto result = this->run();
            EXPECT_LT(result.seconds, 1) << c.file << ", run " << run;
            EXPECT_EQ(result.status, 0) << c.file << ", run " << run;
            // A break and not a return: the swapper has to be stopped and joined, since destroying
            // a thread that can still be joined ends the whole program.
            if (HasFailure())
                break;
        }
        done = true;
        swapper.join();
        std::filesystem::remove(file); // no FIFO left for the next case's files
        std::filesystem::remove(file + ".aside");
    }
}

#ifdef KORVANE_SLOW_CALL_PRELOAD
namespace {

// The variables that have the preloaded library hold the named call for the time
// given, making the signal file as each such call begins to wait.
std::vector<std::string> slowCall(const std::string& call, const std::string& pathEnding,
                                  int milliseconds, const std::string& signal) {
    std::vector<std::string> variables = {
        std::string("LD_PRELOAD=") + KORVANE_SLOW_CALL_PRELOAD, "KORVANE_SLOW_CALL=" + call,
        "KORVANE_SLOW_MILLISECONDS=" + std::to_string(milliseconds),
        "KORVANE_SLOW_SIGNAL=" + signal};
    // Left out for a call that takes no path, such as prctl.
    if (!pathEnding.empty())
        variables.push_back("KORVANE_SLOW_PATH=" + pathEnding);
#ifdef KORVANE_SANITIZED
    // The address sanitizer refuses to start when another library is loaded ahead of its own, as
    // LD_PRELOAD does here; this turns that test off.
    variables.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    return variables;
}

// Looks every 5 ms, so 5000 means up to 1000 looks. Only the sleeps are counted, so the real wait
// can be somewhat longer; with 0 it returns false without looking.
bool appearsWithin(const std::string& path, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 5) {
        if (pathExists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

// The check looks at a kit file and then opens it: a FIFO put in its place between
// the two (the open held for a while) is never waited on.
TEST_F(checkRun, aKitFileSwappedForAFifoBetweenTheLookAndTheOpenNeverHoldsUpTheBuild) {
    std::string file = home.at(project + "/Makefiles/About.mk");
    std::string signal = home.at("slow.signal");
    // Ends a run that does wait on the FIFO, which nobody ever opens to write.
    options.timeoutSeconds = 10;
    std::thread swapper([&] {
        // The look (a stat) has found a regular file; the open is held.
        if (!appearsWithin(signal, 5000))
            return;
        mkfifo((file + ".aside").c_str(), 0644);
        rename((file + ".aside").c_str(), file.c_str());
    });
    // The open is held for 200 ms, while the swapper looks for the signal file every 5 ms: time
    // enough to make the swap before the open goes on.
    auto result = run(slowCall("open", "/Makefiles/About.mk", 200, signal));
    swapper.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_LT(result.seconds, 2.0) << "the FIFO was waited on";
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // Without this, a swap that never happened would let the test pass for the wrong reason.
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the swap came too late to test anything";
    std::filesystem::remove(file);
}

// A check killed after it has started its dialog's process, but before that process
// has tied its end to the check's, leaves no dialog: the process sees that the check
// is gone and ends without showing it.
TEST_F(checkRun, aCheckKilledBeforeItsDialogIsTiedToItLeavesNoDialog) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    std::string signal = home.at("slow.signal");
    std::atomic<pid_t> check{0};
    options.started = [&](pid_t started) { check = started; };
    // SIGKILL gives the check no chance to end the dialog itself, so all depends on what the
    // dialog's process does.
    std::thread killer([&] {
        if (appearsWithin(signal, 5000) && check > 0)
            kill(check, SIGKILL);
    });
    // Holds the call that asks for the parent-death signal for 150 ms, and the kill falls into
    // that time. The request covers only a parent that dies later, so the process must look for
    // itself, after the call, whether its parent is still there.
    auto result = run(slowCall("prctl", "", 150, signal));
    killer.join();
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_LT(result.lingeringSeconds, 0.5);
    EXPECT_FALSE(pathExists(home.at("zenity.record"))) << "a dialog was shown";
    EXPECT_FALSE(pathExists(home.at("xdg-open.record")));
}
#endif

TEST_F(checkRun, makeFilesTheUserMayNotReadCountAsMissing) {
    home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.0.0\n");
    // Root may read a file whatever its mode, so taking the permissions away would change nothing
    // for it.
    runAsAnOrdinaryUser();
    chmod(home.at(project + "/Makefiles/About.mk").c_str(), 0);
    std::string before = describeTree(home.path());
    // About.mk is there but closed, so the release comes from Step2.mk.
    EXPECT_EQ(run().out, openingBanner + closingBanner);
    std::string stepTwo = home.at(project + "/Makefiles/Step2.mk");
    struct stat status;
    // The mode is noted before it is taken away, as it has to be restored for the two descriptions
    // of the tree to agree.
    ASSERT_EQ(stat(stepTwo.c_str(), &status), 0);
    chmod(stepTwo.c_str(), 0);
    answer = answerFor("4.2.0");
    EXPECT_EQ(run().out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("") + closingBanner);
    // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
    chmod(stepTwo.c_str(), status.st_mode & 07777); // as the umask made it
    EXPECT_EQ(describeTree(home.path()), before);
}

TEST_F(checkRun, aStepTwoOfAnyBytesReadsTheSameInEveryLocale) {
    std::filesystem::remove(home.at(project + "/Makefiles/About.mk"));
    home.write(project + "/Makefiles/Step2.mk",
               std::string("# made \0 by\n# Fran\xE7ois\n") + "RELEASE_NOW\xA0:= 4.0.0\n");
    // A lone A0 byte is no valid UTF-8, so a tool that decodes text by the locale could see the
    // line differently in the two. The release sent must be the same in both.
    for (const char* locale : {"C", "C.UTF-8"}) {
        auto result = run({std::string("LANG=") + locale});
        EXPECT_EQ(result.out, openingBanner + closingBanner) << locale;
        EXPECT_EQ(result.err, "") << locale;
        EXPECT_EQ(service.targets().back(), "/release.php?tag=&ver=4.0.0&val=check") << locale;
    }
}

// A kit file is read no further than its first MiB, by the check and by grep alike:
// a longer one counts as that much, however long its lines, and costs no more.
TEST_F(checkRun, aKitFileIsReadToItsFirstMebibyte) {
    const size_t mebibyte = 1024 * 1024;
    const std::string aboutMake = project + "/Makefiles/About.mk";
    const std::string stepTwo = project + "/Makefiles/Step2.mk";
    const std::string unread =
        openingBanner + newReleaseLines("4.2.0") + installedLine("") + closingBanner;
    answer = answerFor("4.2.0");
    std::string hugeLine(10 * mebibyte, 'a');
    // "KORVANE_RELEASE = 4.1.0" has 23 characters. Behind a MiB less 23 line feeds it just fits,
    // its own line feed falling outside; with one line feed more the last 0 is cut off and "4.1."
    // is shown. For Step2.mk, a line feed, the 20 characters of "RELEASE_NOW := 4.1.0" and the
    // closing line feed make 22, so the file is exactly 1 MiB long.
    struct {
        std::string label, file, content, expected;
    } cases[] = {
        {"About.mk, one line of 10 MiB", aboutMake, hugeLine, unread},
        {"About.mk, the release just within", aboutMake,
         std::string(mebibyte - 23, '\n') + "KORVANE_RELEASE = 4.1.0\n", fullReport},
        {"About.mk, the release cut by the first MiB", aboutMake,
         std::string(mebibyte - 22, '\n') + "KORVANE_RELEASE = 4.1.0\n",
         openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.") + closingBanner},
        {"About.mk, the release beyond it", aboutMake,
         std::string(mebibyte, '\n') + "KORVANE_RELEASE = 4.1.0\n", unread},
        {"Step2.mk, a release of 10 MiB", stepTwo, "RELEASE_NOW := " + hugeLine + "\n", unread},
        {"Step2.mk, the release at the end of the first MiB", stepTwo,
         std::string(mebibyte - 22, 'a') + "\nRELEASE_NOW := 4.1.0\n", fullReport},
        {"Step2.mk, the release beyond it", stepTwo, hugeLine + " RELEASE_NOW := 4.1.0\n", unread},
    };
    for (const auto& c : cases) {
        // Takes the fixture's About.mk away, so that the cases for Step2.mk get as far as that
        // file.
        std::remove(home.at(aboutMake).c_str());
        home.write(c.file, c.content);
        auto result = run();
        EXPECT_EQ(result.out, c.expected) << c.label;
        EXPECT_LT(result.seconds, 1.5) << c.label;
        std::remove(home.at(c.file).c_str());
    }
    // 3 GB of nothing, as a sparse file: read in no time and no memory. (A run's peak
    // counts this test's own memory too, up to the program's start.)
    hugeLine.clear();
    // clear() alone keeps the 10 MiB allocated, and they would raise the peak of every run
    // measured from here on.
    hugeLine.shrink_to_fit();
    // Measured with both make files gone, and after the memory was given back.
    long baseline = run().peakKilobytes;
    for (const std::string& file : {aboutMake, stepTwo}) {
        home.write(file, "");
        // Growing a file this way writes no data: it reads as zeros. The L keeps the product in
        // long, as 3,000,000,000 is more than a 32-bit int can hold.
        ASSERT_EQ(truncate(home.at(file).c_str(), 3000L * 1000 * 1000), 0);
        auto result = run();
        EXPECT_EQ(result.out, unread) << file;
        EXPECT_LT(result.seconds, 1.5) << file;
        EXPECT_LT(result.peakKilobytes, baseline + 16 * 1024) << file; // its first MiB, and no more
        std::remove(home.at(file).c_str());
    }
}

// What the programs that search Step2.mk complain of (a file that cannot be read
// makes grep say "Input/output error") never reaches the build log.
TEST_F(checkRun, theSearchOfAMakeFileSaysNothingInTheLog) {
    std::remove(home.at(project + "/Makefiles/About.mk").c_str());
    home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
    for (const char* program : {"head", "grep"})
        writeScript(home.at(std::string("bin/") + program),
                    std::string("#!/bin/sh\necho \"") + program +
                        ": Input/output error\" >&2\nexec /usr/bin/" + program + " \"$@\"\n");
    answer = answerFor("4.2.0");
    auto result = run();
    EXPECT_EQ(result.out, fullReport);
    EXPECT_EQ(result.err, "");
}

// A low limit on descriptors: the check itself needs its streams, the fetch's socket
// and the dialog's pipe; at 13 everything works, the shell commands too (dash needs
// descriptor 10 free for a redirection, and the search of Step2.mk one more); below,
// the run ends well and nothing complains in the log, whatever could not be done
// (no shell command is run, the fetch may find no descriptor left, and the
// scripts started cannot redirect).
TEST_F(checkRun, aLowDescriptorLimitKeepsTheReportWhole) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    answer = answerFor("4.2.0");
    markFirstBuild();
    std::remove(home.at(project + "/Makefiles/About.mk").c_str());
    home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
    // A folder the check is to remove, made again for each limit; whether it is gone tells if the
    // shell commands could run.
    const std::string obsolete = "Library/Developer/Xcode/Templates/Project Template";
    const std::string withoutTheProjectsRelease =
        openingBanner + newReleaseLines("4.2.0") + installedLine("") + closingBanner;
    // 13 comes first, right after the first build is marked, because its run must also show the
    // dialog and open the browser.
    for (rlim_t most : {13, 12, 11, 10, 8}) {
        std::remove(home.at("xdg-open.record").c_str());
        home.write(obsolete + "/keep", "kept");
        // The limit is captured by value, as the function is kept in options beyond this round of
        // the loop. Both the soft and the hard limit are set, so the check cannot simply raise its
        // own again.
        options.prepareChild = [most] {
            rlimit limit = {most, most};
            return setrlimit(RLIMIT_NOFILE, &limit) == 0;
        };
        auto result = run();
        // Below 13 three outcomes will do: the whole report, the report without the project's
        // release when the search could not run, or the banners alone when the fetch found no
        // descriptor. Anything else, such as half a report, fails.
        EXPECT_TRUE(result.out == fullReport ||
                    (most < 13 && (result.out == withoutTheProjectsRelease ||
                                   result.out == openingBanner + closingBanner)))
            << most << ": " << result.out;
        EXPECT_EQ(result.err, "") << most;
        EXPECT_EQ(result.status, 0) << most;
        // At 13 nothing may be lost: the release is found, the obsolete folder removed and the
        // page opened.
        if (most == 13) {
            EXPECT_EQ(result.out, fullReport);
            EXPECT_FALSE(pathExists(home.at(obsolete)));
            EXPECT_EQ(browserArguments(), std::vector<std::string>{website + "/download"});
        }
    }
}

TEST_F(checkRun, carriageReturnsAloneDoNotEndLines) {
    // The whole file is one line: a comment line hides everything after it.
    home.write(project + "/Makefiles/About.mk", "# made by the kit\rKORVANE_RELEASE = 4.0.0\r");
    answer = answerFor("4.2.0");
    // If a carriage return ended the line, the release behind it would no longer be part of the
    // comment and 4.0.0 would be shown as installed.
    EXPECT_EQ(run().out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("") + closingBanner);
    home.write(project + "/Makefiles/About.mk", "KORVANE_RELEASE = 4.0.0\rKORVANE_DATE = x\r");
    answer = answerFor("4.1.0");
    EXPECT_EQ(run().out, openingBanner + closingBanner);
}

TEST(pathsThatBreakAShell, onlyTheIntendedCommandsRunAndOnlyTheObsoleteFolderGoes) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    // Quotes, blanks, a variable and two kinds of command substitution in the very path of the
    // home folder: pasted unquoted or badly quoted into a shell command, it would run touch and
    // leave a file named pwned.
    TempFolder home(" it's \"$(touch pwned)\" `touch pwned` $HOME -r");
    const std::string project = "Documents/-r it's $(touch pwned)/Blink";
    const std::string templates = "Library/Developer/Xcode/Templates";
    home.write(project + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.0.0\n");
    home.write(project + "/Utilities/korvane_prepare", "");
    home.write(templates + "/korvane/korvane+.xctemplate/Makefiles/Step2.mk",
               "RELEASE_NOW := 4.1.0\n");
    home.write(templates + "/korvane/korvane+.xctemplate/About/About.txt", "korvane\n");
    home.write(templates + "/Project Template/Makefiles/Step2.mk", "obsolete");
    // Its name only adds to the obsolete folder's, so a pattern or a path split at its blanks
    // could take it along.
    home.write(templates + "/Project Template 2/keep", "kept");
    writeScript(home.at("bin/zenity"), "#!/bin/sh\nexit 0\n");
    // Each argument is recorded with a NUL behind it, the one byte an argument cannot contain, so
    // blanks or quotes inside one cannot be mistaken for a boundary.
    writeScript(home.at("bin/xdg-open"),
                "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$KORVANE_TEST_RECORD\"\n");
    HttpServer service(
        [](int connection, const std::string&) { sendReply(connection, 200, answerFor("4.2.0")); });
    // An address has no blanks: ${IFS} would make them, were it ever run by a shell.
    std::string website = service.address() + "/$(touch${IFS}pwned)`touch${IFS}pwned`;'\"";
    runOptions_t inHome;
    // Runs the check in the home folder, so that a touch with a bare name would leave its file
    // where the test looks for it.
    inHome.folder = home.path();
    auto result = runProgram(KORVANE_CHECK_PATH, {},
                             {"PATH=" + home.at("bin") + ":/usr/bin:/bin",
                              "PROJECT_FILE_PATH=" + home.at(project + ".xcodeproj"),
                              "PROJECT_NAME=Blink", "KORVANE_WEBSITE=" + website, "DISPLAY=:99",
                              "KORVANE_TEST_RECORD=" + home.at("opened")},
                             inHome);
    EXPECT_EQ(result.out,
              openingBanner + newReleaseLines("4.2.0") + installedLine("4.0.0") + closingBanner);
    // The address arrives whole, as one argument, with every quote and dollar sign still in it.
    EXPECT_EQ(splitAtZeros(readFile(home.at("opened"))),
              std::vector<std::string>{website + "/download"});
    EXPECT_FALSE(pathExists(home.at(templates + "/Project Template")));
    EXPECT_EQ(readFile(home.at(templates + "/Project Template 2/keep")), "kept");
    EXPECT_TRUE(pathExists(home.at(project + "/Makefiles/Step2.mk")));
    EXPECT_FALSE(pathExists(home.at("pwned")));
    EXPECT_FALSE(pathExists(home.at("Documents/pwned")));
}

TEST(pathsThatBreakAShell, aUserFolderThatBeginsWithADashIsNoOption) {
    TempFolder folder;
    // A relative path, so the dash is the very first character of what a command is given: passed
    // on as it is, it would be read as options and not as a folder.
    const std::string user = "-e/-r/home";
    folder.write(user + "/Library/Developer/Xcode/Templates/Project Template/x", "obsolete");
    folder.write(user + "/Library/keep", "kept");
    folder.write(user + "/Blink/Makefiles/Step2.mk", "RELEASE_NOW := 4.0.0\n");
    folder.write(user + "/Library/Developer/Xcode/Templates/korvane/korvane+.xctemplate/"
                        "Makefiles/Step2.mk",
                 "RELEASE_NOW := 4.1.0\n");
    folder.write("keep", "kept");
    runOptions_t inFolder;
    // The user's path is relative to this folder, so the check has to be started in it.
    inFolder.folder = folder.path();
    auto result =
        runProgram(KORVANE_CHECK_PATH, {},
                   {"PATH=/usr/bin:/bin", "PROJECT_FILE_PATH=" + user + "/Blink.xcodeproj",
                    "PROJECT_NAME=Blink", "KORVANE_WEBSITE=http://127.0.0.1:9"},
                   inFolder);
    // Both releases are read: the project is older than its template.
    EXPECT_EQ(result.out, openingBanner + closingBanner);
    EXPECT_EQ(result.err, "");
    // The obsolete folder has to go all the same: leaving it because its path looks like an option
    // would be no success. The two kept files, one in the user's Library and one in the working
    // folder, show that the removal went no wider.
    EXPECT_FALSE(
        pathExists(folder.at(user + "/Library/Developer/Xcode/Templates/Project Template")));
    EXPECT_EQ(readFile(folder.at(user + "/Library/keep")), "kept");
    EXPECT_EQ(readFile(folder.at("keep")), "kept");
}
