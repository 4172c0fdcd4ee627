// The promises both programs make to a build, held against every fault that the
// other fault tests make, in one table: each row makes its fault, runs the tool
// once, and the same checks judge every run.
#include "CheckRun.h"
#include "Namespaces.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace {

// The leading slash matches the entries that describeTree hands to its filter. Paths given to
// home.write are relative, so they take substr(1) of it.
const std::string obsoleteFolder = "/Library/Developer/Xcode/Templates/Project Template";
// Counted in kilobytes, as peakKilobytes is: 4 * 1024 = 4096.
const long fourMegabytes = 4 * 1024;

// One run's world: a user folder with a project, its template, a release service
// that answers with a newer release, stand-ins for the dialog and the browser,
// and a copy of the stopwatch.
class world : public checkRun {
  public:
    using checkRun::answer;
    using checkRun::home;
    using checkRun::markFirstBuild;
    using checkRun::options;
    using checkRun::project;
    using checkRun::run;
    using checkRun::setProject;
    using checkRun::setTemplate;
    using checkRun::templateFolder;
    using checkRun::website;

    // Kept in the world so that a server started by a row outlives the row's function and serves
    // until the world goes.
    std::unique_ptr<HttpServer> faultyService;
    std::string chrono = home.at("bin/korvane_chrono");
    std::vector<std::string> arguments; // the stopwatch's
    std::vector<std::string> stopwatchVariables;
    // Wins over namesAProject in runOnce, and serves as the index of the baseline: false is 0, the
    // check, and true is 1, the stopwatch.
    bool runsTheStopwatch = false;
    bool namesAProject = true;
    // Tells the test's loop to pass over this row where memory cannot be bounded.
    bool addressSpaceLimited = false;
    int signal = 0; // sent to the run 300 ms after it started (the dialog is up), when given

    // The test makes worlds as plain objects, several in one case, so googletest does not call
    // SetUp for them and the constructor has to. The files written here are there before a row
    // adds its fault.
    world() {
        SetUp();
        answer = answerFor("4.2.0");
        home.write(obsoleteFolder.substr(1) + "/Makefiles/Step2.mk", "obsolete");
        home.makeFolder("tmp");
        writeScript(chrono, readFile(KORVANE_CHRONO_PATH));
    }
    // A googletest fixture leaves this pure virtual; without a body no world could be made by
    // hand.
    void TestBody() override {}

    // Replaces an earlier server, if any, and points the check's web site at the new one. The
    // address stays in website even after the server is gone, which the row of the refusing site
    // relies on.
    void serveWith(httpHandler_f handler, bool listening = true) {
        faultyService = std::make_unique<HttpServer>(std::move(handler), listening);
        website = faultyService->address();
    }
    void makeTheDialog(const std::string& script) {
        writeScript(home.at("bin/zenity"), "#!/bin/sh\n" + script);
    }

    // Runs the stopwatch, the check with its project, or the check with a bare environment, as the
    // flags say. The child's process number passes from the started callback to the signalling
    // thread through an atomic, since the two run at once.
    processResult_t runOnce() {
        std::atomic<pid_t> started{0};
        options.started = [&](pid_t child) { started = child; };
        std::thread signaller;
        if (signal != 0)
            signaller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                // Still 0 when no child was started in time, and kill with process number 0 would
                // signal the test's own process group.
                if (started > 0)
                    kill(started, signal);
            });
        std::vector<std::string> stopwatchEnvironment = cleanEnvironment();
        stopwatchEnvironment.push_back("TMPDIR=" + home.at("tmp"));
        stopwatchEnvironment.insert(stopwatchEnvironment.end(), stopwatchVariables.begin(),
                                    stopwatchVariables.end());
        processResult_t result =
            runsTheStopwatch ? runProgram(chrono, arguments, stopwatchEnvironment, options)
            : namesAProject  ? run()
                             : runProgram(checkProgram, {}, cleanEnvironment(), options);
        // The thread refers to locals of this call, and destroying a thread that was not joined
        // ends the whole test program.
        if (signaller.joinable())
            signaller.join();
        return result;
    }

    // Every entry of the user folder but those a run may change: the obsolete
    // template folder, the stand-ins' records and the stopwatch's time file, beside
    // it or in the user's mark folder in the temporary folder.
    std::string describeWhatMustStay() {
        // TMPDIR is the world's tmp folder, so this path is relative to the user folder: for user
        // 1000 it is /tmp/korvane-1000 there, not in the machine's /tmp.
        const std::string userMarks = "/tmp/korvane-" + std::to_string(geteuid());
        // The filter gives true for an entry to leave out. The obsolete folder is matched by its
        // beginning, which covers everything below it; the other entries must match whole.
        return describeTree(home.path(), [userMarks](const std::string& entry) {
            return entry.compare(0, obsoleteFolder.size(), obsoleteFolder) == 0 ||
                   entry == "/zenity.record" || entry == "/xdg-open.record" ||
                   entry == "/bin/_chrono" || entry == userMarks || entry == userMarks + "/_chrono";
        });
    }
};

// A row that names just its fault and its function promises status 0 within 1.5 seconds. The
// fields are filled in order, so a row with a longer time has to state its status too, as in "0,
// 8.5".
struct promise_t {
    std::string fault;
    // Called on a fresh world before anything is run. It may change files, options and flags, but
    // a second prepareChild replaces the first.
    std::function<void(world&)> make;
    int status = 0;       // the promised exit status
    double seconds = 1.5; // the longest the run may take
};

#ifdef KORVANE_SANITIZED
// A sanitizer's runtime maps terabytes of shadow memory and keeps freed memory
// aside: neither the address space nor the peak memory of a run can be bounded.
const bool memoryCanBeBounded = false;
#else
const bool memoryCanBeBounded = true;
#endif

void limitTheAddressSpace(world& w) {
    w.addressSpaceLimited = true;
    // Runs in the child, and the limit survives the start of the tool there, so the test's own
    // process keeps its address space.
    w.options.prepareChild = [] {
        // Enough to load the check, linked against the shared C++ library, and little more.
        rlimit limit = {26000 * 1024, 26000 * 1024};
        return setrlimit(RLIMIT_AS, &limit) == 0;
    };
}

// A report's headings never hold a carriage return or another control byte, which
// would move a terminal's cursor within the build log or erase what it shows; nor
// do the new release's heading and its line, the web site's text, hold a byte that
// is no UTF-8 (a terminal not in UTF-8 mode obeys a lone 0x9B).
bool headingsHoldNoControls(const std::string& out) {
    // Cut at line feeds alone, so a carriage return stays inside its line for the checks below.
    // For "a\nb" the cuts are 0 to 1 and 2 to 3; the missing last line feed counts as the end of
    // the text. Output that ends with a line feed gives no empty last line.
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
        size_t end = std::min(out.find('\n', start), out.size());
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].compare(0, 5, "---- ") == 0 && holdsTerminalControls(lines[k]))
            return false;
        // The 17 characters of "---- New release " are compared from the start of the line; a
        // shorter line is merely unequal.
        if (lines[k].compare(0, 17, "---- New release ") != 0)
            continue;
        // The heading may be the last line of the output, which then has no note to judge.
        std::string note = k + 1 < lines.size() ? lines[k + 1] : "";
        if (!isWellFormedUtf8(lines[k]) || !isWellFormedUtf8(note) || holdsTerminalControls(note))
            return false;
    }
    return true;
}

// The run's output goes to a file that may grow no further, as a build log does at
// the file size limit of the build's shell (ulimit -f).
void logIntoAFileAtItsSizeLimit(world& w) {
    // Made here because the child opens it without O_CREAT, and under the limit it could put
    // nothing in it.
    w.home.write("build.log", "");
    std::string log = w.home.at("build.log");
    w.options.prepareChild = [log] {
        rlimit none = {0, 0};
        int file = open(log.c_str(), O_WRONLY | O_APPEND);
        // Each step depends on the one before: the file becomes standard output, then the limit of
        // zero bytes applies. From then on a write to it fails and raises SIGXFSZ, whose default
        // action ends the process, so the promised status 0 needs a tool that withstands both.
        return file >= 0 && dup2(file, 1) == 1 && setrlimit(RLIMIT_FSIZE, &none) == 0;
    };
}

// Whatever has the name is removed first, since mkfifo fails on an existing one. With no writer,
// an ordinary open for reading would block for good, which the time limit of the run would show.
void makeFifo(world& w, const std::string& relative) {
    std::filesystem::remove(w.home.at(relative));
    mkfifo(w.home.at(relative).c_str(), 0644);
}

} // namespace

// Measures both tools unharmed, then gives each row a world of its own. The checks on a run are
// EXPECTs, so a broken promise is reported with its fault and the remaining rows still run.
TEST(promises, holdWhateverHappensToTheTools) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    const promise_t promises[] = {
        {"nothing goes wrong", [](world&) {}},
        {"no project", [](world& w) { w.namesAProject = false; }, 1},
        {"a first build, the dialog answered", [](world& w) { w.markFirstBuild(); }},
        {"the web site refuses",
         [](world& w) {
             w.serveWith(nullptr);
             // Once the server is gone nothing listens at the address that website still holds.
             w.faultyService.reset();
         }},
        {"the web site takes the connection and never answers",
         [](world& w) { w.serveWith(nullptr, false); }},
        {"the web site answers a byte every 100 ms",
         [](world& w) {
             w.serveWith([&w](int connection, const std::string&) {
                 sendBytes(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
                 // The whole body would take 1000 * 100 ms = 100 seconds, far beyond the promised
                 // 1.5, yet no single pause is long: a limit on silence alone would not end it.
                 // The loop watches for the server's stop so that removing the world need not wait
                 // for the rest.
                 for (int byte = 0; byte < 1000 && !w.faultyService->stopping(); ++byte) {
                     sendBytes(connection, "x");
                     w.faultyService->pauseUnlessStopping(100);
                 }
             });
         }},
        {"the web site sends 200 MB",
         [](world& w) {
             w.serveWith([](int connection, const std::string&) {
                 sendBytes(connection, "HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\n\r\n" +
                                           answerFor("4.2.0"));
                 std::string piece(65536, 'x');
                 // 3200 pieces of 65536 bytes are the 209715200 bytes announced. A failed send
                 // means that the client has left; MSG_NOSIGNAL keeps that from ending the test
                 // program by SIGPIPE.
                 for (int sent = 0; sent < 3200; ++sent)
                     if (send(connection, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0)
                         return;
             });
         }},
        {"the web site is a FIFO",
         [](world& w) {
             w.home.makeFolder("fifo");
             mkfifo(w.home.at("fifo/release.php").c_str(), 0600);
             w.website = "file://" + w.home.at("fifo");
         }},
        {"the name server never answers",
         [](world& w) {
             // Five attempts of 30 seconds each would hold a lookup for 150 seconds.
             w.home.write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
             std::string settings = w.home.at("resolv.conf");
             w.options.prepareChild = [settings] {
                 return enterNamespacesOfItsOwn() &&
                        bindOver(settings.c_str(), "/etc/resolv.conf") && bringUpLoopback() &&
                        startASilentNameServer();
             };
             // A host name, unlike the numeric addresses of the test servers, has to be looked up.
             w.website = "http://kit.example.test";
         }},
        {"About.mk is a FIFO", [](world& w) { makeFifo(w, w.project + "/Makefiles/About.mk"); }},
        {"Step2.mk is a FIFO",
         [](world& w) {
             // Without About.mk the release cannot come from there, so Step2.mk matters.
             std::filesystem::remove(w.home.at(w.project + "/Makefiles/About.mk"));
             makeFifo(w, w.project + "/Makefiles/Step2.mk");
         }},
        {"About.txt is a link to /dev/zero",
         [](world& w) {
             // The release is taken away from About.mk and an older one put in Step2.mk, while
             // About.txt leads to a file without an end: a reader that wants all of it would break
             // the time or the memory promise.
             std::filesystem::remove(w.home.at(w.templateFolder + "/Makefiles/About.mk"));
             w.home.write(w.templateFolder + "/Makefiles/Step2.mk", "RELEASE_NOW := 4.1.0\n");
             w.home.makeFolder(w.templateFolder + "/About");
             symlink("/dev/zero", w.home.at(w.templateFolder + "/About/About.txt").c_str());
         }},
        {"a stray byte in every text of the dialog",
         [](world& w) {
             w.markFirstBuild();
             // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so neither text can be passed
             // on unchanged as UTF-8.
             w.home.write(w.project + "/Makefiles/About.mk", "KORVANE_RELEASE = 4.0\xFF\n");
             w.answer = "korvane \xE2\x80\xA2 Dec 1 \xE2\x80\xA2 release 4.2\xFE \xE2\x80\xA2 x\n";
         }},
        {"the log is closed",
         [](world& w) {
             w.markFirstBuild();
             w.options.outputReaderGone = true;
         }},
        {"the log is a file at its size limit, on a first build",
         [](world& w) {
             w.markFirstBuild();
             logIntoAFileAtItsSizeLimit(w);
         }},
        {"the log is closed, and no project",
         [](world& w) {
             // Two faults at once: the lost output must not change the status 1 of a missing
             // project.
             w.namesAProject = false;
             w.options.outputReaderGone = true;
         },
         1},
        {"the address space is 26 MB", limitTheAddressSpace},
        {"the dialog overstays its time, deaf to every signal but KILL",
         [](world& w) {
             w.markFirstBuild();
             // Signals ignored by the shell are ignored by the sleep it starts as well, so both
             // outlast a polite request to end. The check on lingering programs then shows whether
             // both are gone.
             w.makeTheDialog("trap '' TERM INT HUP\nsleep 30\n");
         },
         0, 8.5},
        {"the build is stopped while the dialog is up",
         [](world& w) {
             w.markFirstBuild();
             w.makeTheDialog("trap '' TERM INT HUP\nsleep 30\n");
             w.signal = SIGTERM;
         },
         128 + SIGTERM},
        {"the build is interrupted while the dialog is up",
         [](world& w) {
             w.markFirstBuild();
             w.makeTheDialog("sleep 30\n");
             w.signal = SIGINT;
         },
         128 + SIGINT},
        {"a note of C escapes and markup, 240 KB long",
         [](world& w) {
             w.markFirstBuild();
             // The \0 puts a zero byte inside the release token, between "4.2" and ".0". The
             // doubled backslashes send \046, \074 and \076 as text, the C escapes of &, < and >.
             const char marker[] = "korvane \xE2\x80\xA2 Dec 01, 2026 \xE2\x80\xA2 release 4.2\0.0 "
                                   "\xE2\x80\xA2 R\\046D \\074b\\076 ";
             // The length is given because a string made from the bare pointer would stop at the
             // zero byte; the 1 taken off is the literal's own terminator.
             w.answer =
                 std::string(marker, sizeof marker - 1) + std::string(240 * 1000, 'n') + " \\\n";
         }},
        {"a marker line cut by the first MiB",
         [](world& w) {
             std::string line = "korvane \xE2\x80\xA2 Dec 01, 2026 \xE2\x80\xA2 release 4.20.0 x\n";
             // The filling is as long as 1 MiB less the position of "0.0 " in the line, so the
             // first MiB ends right after "release 4.2". A reader that took the cut line as whole
             // would announce 4.2 in place of 4.20.0.
             w.answer = std::string(1024 * 1024 - line.find("0.0 "), 'x') + line;
         }},
        {"an answer whose lines end with CR LF, the release the user has last",
         [](world& w) {
             w.markFirstBuild();
             // Project, template and web site all name 4.2.0. A carriage return left on the token
             // would make it differ from the installed release.
             w.setProject("4.2.0");
             w.setTemplate("4.2.0");
             w.answer = "korvane \xE2\x80\xA2 Dec 01, 2026 \xE2\x80\xA2 release 4.2.0\r\n";
         }},
        {"a carriage return inside the release token, on a first build",
         [](world& w) {
             w.markFirstBuild();
             w.answer =
                 "korvane \xE2\x80\xA2 Dec 01, 2026 \xE2\x80\xA2 release 4.2\r.0 \xE2\x80\xA2 x\n";
         }},
        {"terminal escapes, backspaces and a C1 control in the release token and the note",
         [](world& w) {
             w.answer = "korvane \xE2\x80\xA2 Dec 01, 2026 \xE2\x80\xA2 release "
                        "4.2.0\x1b[2K\x1b[1A\b\b\v\xC2\x9B \xE2\x80\xA2 x\x1b]0;t\a\x7f\n";
         }},
        {"a first build whose check was started with its output and error stream closed, "
         "and a descriptor handed down",
         [](world& w) {
             w.markFirstBuild();
             w.options.prepareChild = [] {
                 // Descriptor 9 is the one handed down. With 1 and 2 closed, the next files or
                 // sockets opened get these numbers, so a tool that does not guard them could
                 // print into its own connection.
                 return dup2(0, 9) == 9 && close(1) == 0 && close(2) == 0;
             };
         }},
        {"the check is ended by SIGQUIT while the dialog is up",
         [](world& w) {
             w.markFirstBuild();
             // With exec the sleep takes the place of the shell, so the dialog is a single process
             // that ignores these signals.
             w.makeTheDialog("trap '' HUP INT QUIT TERM\nexec sleep 30\n");
             w.signal = SIGQUIT;
             w.options.prepareChild = [] {
                 // SIGQUIT normally leaves a core dump; the limit of zero prevents a core file.
                 rlimit noCore = {0, 0};
                 return setrlimit(RLIMIT_CORE, &noCore) == 0;
             };
         },
         128 + SIGQUIT},
        {"the check is killed while the dialog is up",
         [](world& w) {
             w.markFirstBuild();
             w.makeTheDialog("trap '' HUP INT QUIT TERM\nexec sleep 30\n");
             // SIGKILL cannot be caught, so the check has no chance to close the dialog itself,
             // yet no program of the run may linger. The expected 128 + 9 = 137 is how a death by
             // signal is reported.
             w.signal = SIGKILL;
         },
         128 + SIGKILL},
        {"the caller ignores SIGCHLD, and the dialog is answered Ignore",
         [](world& w) {
             w.markFirstBuild();
             w.makeTheDialog("exit 1\n");
             // An ignored SIGCHLD is inherited by the check. Its children are then reaped by the
             // system, and waiting for the dialog yields no exit status. Outside the class, signal
             // is the C function and not the world's field.
             w.options.prepareChild = [] { return signal(SIGCHLD, SIG_IGN) != SIG_ERR; };
         }},
        {"a stopwatch start whose folder holds a folder of the time file's name, and a "
         "relative runtime folder",
         [](world& w) {
             w.runsTheStopwatch = true;
             w.home.makeFolder("bin/_chrono");
             // The run starts in the user folder, so a tool that accepted "." would leave its mark
             // there, where the comparison of the tree would find it.
             w.stopwatchVariables = {"XDG_RUNTIME_DIR=.", "HOME=/nonexistent"};
             w.options.folder = w.home.path();
         }},
        {"a stopwatch readout whose log is closed",
         [](world& w) {
             w.runsTheStopwatch = true;
             w.arguments = {"-ms"};
             // Written by the test beforehand, so the readout has a start to measure from.
             w.home.write("bin/_chrono", "1000\n");
             w.options.outputReaderGone = true;
         }},
        {"a stopwatch start that may write no byte to a file",
         [](world& w) {
             w.runsTheStopwatch = true;
             w.options.prepareChild = [] {
                 rlimit none = {0, 0};
                 return setrlimit(RLIMIT_FSIZE, &none) == 0;
             };
         }},
        {"a stopwatch readout into a log at its size limit",
         [](world& w) {
             w.runsTheStopwatch = true;
             w.arguments = {"-ms"};
             w.home.write("bin/_chrono", "1000\n");
             logIntoAFileAtItsSizeLimit(w);
         }},
        {"a stopwatch whose time file is a FIFO",
         [](world& w) {
             w.runsTheStopwatch = true;
             w.arguments = {"-s"};
             mkfifo(w.home.at("bin/_chrono").c_str(), 0644);
         }},
        {"a stopwatch start with 26 MB of address space",
         [](world& w) {
             w.runsTheStopwatch = true;
             limitTheAddressSpace(w);
         }},
    };
    // Filled in the order that runsTheStopwatch indexes.
    long baseline[2] = {0, 0}; // the check's and the stopwatch's peak memory, unharmed
    {
        world check, stopwatch;
        stopwatch.runsTheStopwatch = true;
        baseline[0] = check.runOnce().peakKilobytes;
        baseline[1] = stopwatch.runOnce().peakKilobytes;
    }
    for (const auto& promise : promises) {
        world w;
        promise.make(w);
        // Asked after make, which is what sets the flag.
        if (w.addressSpaceLimited && !memoryCanBeBounded)
            continue;
        // Tried beforehand, because a child that cannot be prepared would look like a broken
        // promise. On a build server this counts as a failure, so that the row cannot drop out
        // unnoticed; elsewhere it is passed over.
        if (w.options.prepareChild && !childCanBePrepared(w.options.prepareChild)) {
            if (onABuildServer())
                ADD_FAILURE() << promise.fault << ": no namespaces of a run's own can be made here";
            continue;
        }
        // Taken after the fault is made, so that the fault's own files belong to what must stay.
        std::string before = w.describeWhatMustStay();
        processResult_t result = w.runOnce();
        EXPECT_EQ(result.status, promise.status) << promise.fault;
        EXPECT_LT(result.seconds, promise.seconds) << promise.fault;
        EXPECT_LT(result.lingeringSeconds, 0.5) << promise.fault << ": programs of the run stayed";
        if (memoryCanBeBounded) {
            // Measured against the same tool's unharmed run: from a baseline of 20000 kB, a peak
            // of 24096 kB or more fails.
            EXPECT_LT(result.peakKilobytes, baseline[w.runsTheStopwatch] + fourMegabytes)
                << promise.fault << ": " << result.peakKilobytes << " kB at the peak";
        }
        EXPECT_EQ(w.describeWhatMustStay(), before) << promise.fault;
        EXPECT_TRUE(headingsHoldNoControls(result.out)) << promise.fault << ": " << result.out;
    }
}
