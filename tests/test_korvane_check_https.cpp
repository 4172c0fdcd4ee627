// korvane_check asking an https web site, as the build's default is: directly and
// through a proxy, and cut at the bound under load by a proxy that answers late or
// a TLS server that never finishes its handshake. The check trusts a certificate
// of the case's own, the system's bundle replaced in a mount namespace of the run.
#include "CheckRun.h"
#include "Namespaces.h"
#include "TlsServer.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

const std::string fullReport =
    openingBanner + newReleaseLines("4.2.0") + installedLine("4.1.0") + closingBanner;

class checkOverHttps : public checkRun {
  protected:
    std::string certificates = home.at("certs");
    std::unique_ptr<TlsServer> site;
    cpu_set_t cores{};

    void SetUp() override {
        checkRun::SetUp();
        home.makeFolder("certs");
        std::string bundle = home.at("certs/ca-certificates.crt");
        site = std::make_unique<TlsServer>(answerFor("4.2.0"), bundle);
        // Beside the system's authorities, as a machine that trusts one more has it:
        // loading them takes the moment that a busy machine stretches.
        std::ofstream(bundle, std::ios::app) << readFile("/etc/ssl/certs/ca-certificates.crt");
        website = site->address();
        CPU_ZERO(&cores);
        options.prepareChild = [this] {
            return enterAMountNamespaceOfItsOwn() &&
                   bindOver(certificates.c_str(), "/etc/ssl/certs") &&
                   (CPU_COUNT(&cores) == 0 || sched_setaffinity(0, sizeof cores, &cores) == 0);
        };
    }

    // The run and twelve busy loops share two cores, as on a loaded build machine.
    void pinBesideBusyLoops() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int core = 0; core < CPU_SETSIZE && CPU_COUNT(&cores) < 2; ++core)
            if (CPU_ISSET(core, &allowed))
                CPU_SET(core, &cores);
    }
};

// Busy loops on the cores given, for as long as the value lives: processes, each
// in a session of its own, as the scheduler shares a core among sessions first.
class busyLoops {
  public:
    busyLoops(const cpu_set_t& cores, int count) {
        for (int loop = 0; loop < count; ++loop) {
            pid_t child = fork();
            if (child == 0) {
                setsid();
                sched_setaffinity(0, sizeof cores, &cores);
                for (volatile unsigned long spins = 0;; spins = spins + 1) {
                }
            }
            if (child > 0)
                loops.push_back(child);
        }
    }
    ~busyLoops() {
        for (pid_t loop : loops)
            kill(loop, SIGKILL);
        for (pid_t loop : loops)
            waitpid(loop, nullptr, 0);
    }
    busyLoops(const busyLoops&) = delete;
    busyLoops& operator=(const busyLoops&) = delete;

  private:
    std::vector<pid_t> loops;
};

} // namespace

TEST_F(checkOverHttps, anAnswerIsReadDirectlyAndThroughAProxyGivenByItsAddress) {
    SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(options.prepareChild);
    HttpServer* proxy = nullptr;
    HttpServer proxyServer([&](int connection, const std::string& target) {
        connectProxy(*proxy, 0)(connection, target);
    });
    proxy = &proxyServer;
    std::string proxyAddress = "http://127.0.0.1:" + std::to_string(proxyServer.port());
    // libcurl reads http_proxy in lower case only; the others in either case.
    struct {
        std::string variable;
        bool proxied;
    } cases[] = {
        {"", false},
        {"https_proxy=" + proxyAddress, true},
        {"HTTPS_PROXY=" + proxyAddress, true},
        {"ALL_PROXY=" + proxyAddress, true},
        {"all_proxy=" + proxyAddress, true},
        {"http_proxy=" + proxyAddress, false},
    };
    std::string siteTarget = website.substr(std::string("https://").size());
    for (const auto& c : cases) {
        size_t proxiedBefore = proxyServer.targets().size();
        int answeredBefore = site->answered();
        auto result = run(c.variable.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.variable});
        EXPECT_EQ(result.out, fullReport) << c.variable;
        EXPECT_EQ(result.err, "") << c.variable;
        EXPECT_EQ(result.status, 0) << c.variable;
        EXPECT_EQ(site->answered(), answeredBefore + 1) << c.variable;
        auto proxied = proxyServer.targets();
        EXPECT_EQ(proxied.size(), proxiedBefore + (c.proxied ? 1 : 0)) << c.variable;
        if (c.proxied && !proxied.empty()) {
            EXPECT_EQ(proxied.back(), siteTarget) << c.variable;
        }
    }
}

// A transfer cut at the bound ends the run as any other run ends: the report
// whole, status 0, nothing complained of, within the bound, however busy the
// machine, whatever libcurl is doing at that moment.
class checkOverHttpsCutAtTheBound : public checkOverHttps,
                                    public ::testing::WithParamInterface<const char*> {};

TEST_P(checkOverHttpsCutAtTheBound, endsEveryRunWholeUnderLoad) {
    SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(options.prepareChild);
    std::string how = GetParam();
    HttpServer* server = nullptr;
    std::vector<std::string> variables;
    std::unique_ptr<HttpServer> late;
    // The proxy's answer comes ever later, round by round, so that the TLS start
    // that follows it (loading the authorities) falls on the bound in some round.
    std::atomic<int> answerAfter{500};
    if (how == "a proxy that answers CONNECT just before the bound") {
        late = std::make_unique<HttpServer>([&](int connection, const std::string& target) {
            connectProxy(*server, answerAfter)(connection, target);
        });
        variables.push_back("https_proxy=http://127.0.0.1:" + std::to_string(late->port()));
    } else {
        late = std::make_unique<HttpServer>(
            [&](int, const std::string&) { server->pauseUnlessStopping(60000); });
        website = "https://127.0.0.1:" + std::to_string(late->port());
    }
    server = late.get();
    pinBesideBusyLoops();
    busyLoops load(cores, 12);
    for (int round = 0; round < 30; ++round) {
        answerAfter = 500 + 13 * round;
        auto result = run(variables);
        EXPECT_TRUE(result.out == fullReport || result.out.empty())
            << how << ", round " << round << ":\n"
            << result.out;
        EXPECT_EQ(result.err, "") << how << ", round " << round;
        EXPECT_EQ(result.status, 0) << how << ", round " << round;
        // The second of the fetch, and the start-up that the load stretches (a
        // sanitized build's most).
        EXPECT_LT(result.seconds, 2.5) << how << ", round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(, checkOverHttpsCutAtTheBound,
                         ::testing::Values("a proxy that answers CONNECT just before the bound",
                                           "a TLS server that stalls after the ClientHello"));
