// Both programs with each allocation of a whole run failing in turn, from the
// first to the last: every run ends with the promised status, prints nothing but
// a beginning of what a run prints, and never aborts or draws a sanitizer's report.
#include "CheckRun.h"
#include "Namespaces.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

// The check's runs are shared out among this many cases, which ctest runs side by side.
const int shares = 8;
// A bound far above what a whole run allocates, should the runs never stop reaching it.
const long mostAllocations = 200000;

struct failedRun_t {
    processResult_t result;
    long failing = 0; // the allocation that failed
};

// The variables that make the n-th allocation fail and record that it did.
std::vector<std::string> failingVariables(long failing, const std::string& record) {
    std::vector<std::string> variables = {
        "KORVANE_FAILING_ALLOCATION=" + std::to_string(failing),
        "KORVANE_FAILED_ALLOCATIONS=" + record,
    };
    if (*LOW_MEMORY_PRELOAD != '\0')
        variables.push_back(std::string("LD_PRELOAD=") + LOW_MEMORY_PRELOAD);
    return variables;
}

// Runs with the allocations first, first + step, ... failing, one a run, until a
// run ends before it reaches its failing allocation. Each run goes to the check,
// which tells whether it kept the promises. Gives how many runs failed one.
long failEveryAllocationInTurn(long first, long step, const std::string& record,
                               const std::function<processResult_t(long)>& runFailing,
                               const std::function<void(const failedRun_t&)>& check) {
    long reached = 0;
    for (long failing = first; failing < mostAllocations; failing += step) {
        std::filesystem::remove(record);
        failedRun_t run{runFailing(failing), failing};
        check(run);
        if (::testing::Test::HasFailure() || !pathExists(record))
            break;
        ++reached;
    }
    return reached;
}

// The tool writes nothing to standard error. A library it is linked with may, when
// its own start-up fails before the program's begins: GnuTLS (which libcurl's
// dependencies bring along) says so in one line.
bool isNothingOfTheTools(const std::string& complaints) {
    const std::string libraryStartUp = "Error in GnuTLS initialization: ";
    return complaints.empty() ||
           (complaints.compare(0, libraryStartUp.size(), libraryStartUp) == 0 &&
            complaints.find('\n') == complaints.size() - 1);
}

bool isBeginningOfOneOf(const std::string& printed, const std::vector<std::string>& outputs) {
    for (const auto& output : outputs)
        if (output.compare(0, printed.size(), printed) == 0)
            return true;
    return false;
}

std::string describe(const failedRun_t& run) {
    return "allocation " + std::to_string(run.failing) + " failing, status " +
           std::to_string(run.result.status) + ", printed:\n" + run.result.out + "complained:\n" +
           run.result.err;
}

class checkWithLowMemory : public checkRun {};
class checkWithLowMemoryInShares : public checkRun, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(checkWithLowMemoryInShares, everyAllocationOfARunMayFail) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    checkProgram = LOW_MEMORY_CHECK_PATH;
    answer = answerFor("4.2.0");
    markFirstBuild();
    std::string record = home.at("failed");
    const std::string report = openingBanner + newReleaseLines("4.2.0");
    // What a run may print: the whole report, or what is printed where a file, the
    // web site or the dialog could not be had (a failure reported by the C library
    // or libcurl), or a beginning of one of these.
    const std::vector<std::string> outputs = {
        report + installedLine("4.1.0") + closingBanner,
        report + installedLine("") + closingBanner,
        openingBanner + closingBanner,
    };
    auto runFailing = [&](long failing) { return run(failingVariables(failing, record)); };
    auto check = [&](const failedRun_t& run) {
        EXPECT_EQ(run.result.status, 0) << describe(run);
        EXPECT_TRUE(isNothingOfTheTools(run.result.err)) << describe(run);
        EXPECT_TRUE(isBeginningOfOneOf(run.result.out, outputs)) << describe(run);
    };
    EXPECT_GT(failEveryAllocationInTurn(GetParam() + 1, shares, record, runFailing, check), 0);
    auto whole = run();
    EXPECT_EQ(whole.out, outputs[0]) << "without a failing allocation";
}

TEST_F(checkWithLowMemory, withoutAProjectTheStatusIsStillOne) {
    checkProgram = LOW_MEMORY_CHECK_PATH;
    std::string record = home.at("failed");
    const std::string notFound = "korvane_check\n\nERROR\tXcode project not found\n\n\n\n";
    auto runFailing = [&](long failing) {
        std::vector<std::string> environment = failingVariables(failing, record);
        environment.push_back("PATH=/usr/bin:/bin");
        return runProgram(checkProgram, {}, environment, options);
    };
    auto check = [&](const failedRun_t& run) {
        EXPECT_EQ(run.result.status, 1) << describe(run);
        EXPECT_TRUE(isNothingOfTheTools(run.result.err)) << describe(run);
        EXPECT_TRUE(isBeginningOfOneOf(run.result.out, {notFound})) << describe(run);
    };
    EXPECT_GT(failEveryAllocationInTurn(1, 1, record, runFailing, check), 0);
}

INSTANTIATE_TEST_SUITE_P(inShares, checkWithLowMemoryInShares, ::testing::Range(0, shares));

namespace {

class chronoWithLowMemory : public ::testing::Test {
  protected:
    TempFolder folder;
    std::string tool = folder.at("bin/korvane_chrono");
    std::string timeFile = folder.at("bin/_chrono");
    std::string record = folder.at("failed");

    void SetUp() override { writeScript(tool, readFile(LOW_MEMORY_CHRONO_PATH)); }

    processResult_t run(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& variables = {}) {
        std::vector<std::string> environment = cleanEnvironment();
        environment.insert(environment.end(), variables.begin(), variables.end());
        return runProgram(tool, arguments, environment);
    }

    // Nothing but the tool and its time file: no mark left aside half written or taken.
    void expectNoFileAside(const failedRun_t& run) {
        for (auto& entry : std::filesystem::directory_iterator(folder.at("bin"))) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "korvane_chrono" || name == "_chrono")
                << name << " left, " << describe(run);
        }
    }
};

bool isReadout(const std::string& printed) {
    return printed.empty() || printed == "!ERROR\t chrono not started\n" ||
           (printed.size() > 4 && printed.compare(printed.size() - 4, 4, " ms\n") == 0 &&
            printed.find_first_not_of("0123456789") == printed.size() - 4);
}

} // namespace

// The stopwatch allocates nothing at all, and so no failing allocation can stop it:
// with the very first one failing, a start and a readout reach none.
TEST_F(chronoWithLowMemory, aStartAndAReadoutAllocateNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-ms"}}) {
        failedRun_t run{this->run(arguments, failingVariables(1, record)), 1};
        EXPECT_EQ(run.result.status, 0) << describe(run);
        EXPECT_TRUE(isNothingOfTheTools(run.result.err)) << describe(run);
        EXPECT_TRUE(arguments.empty() ? run.result.out.empty()
                                      : isReadout(run.result.out) && !run.result.out.empty() &&
                                            run.result.out[0] != '!')
            << describe(run);
        EXPECT_FALSE(pathExists(record)) << "an allocation was made: " << describe(run);
        expectNoFileAside(run);
    }
}

namespace {

// A user folder that resolves to the root through a link whose target is longer
// than the C library's first buffer for it, so that following it allocates.
std::string linkToTheRootTheLongWay() {
    std::string target = "/";
    for (int step = 0; step < 700; ++step)
        target += "./";
    return target;
}

} // namespace

// Whichever allocation fails, even one made while the user folder is followed,
// the obsolete folder at the root stays: a check that cannot be finished removes
// nothing. The run sees a root of its own, made up in the case's folder.
class checkWithLowMemoryAtTheRoot : public ::testing::TestWithParam<int> {};

TEST_P(checkWithLowMemoryAtTheRoot, aUserFolderThatCannotBeFollowedRemovesNothing) {
    TempFolder root;
    makeRootFolder(root.path());
    const std::string obsoleteFolder = "Library/Developer/Xcode/Templates/Project Template";
    root.write(obsoleteFolder + "/keep", "kept");
    root.makeFolder("Users");
    ASSERT_EQ(symlink(linkToTheRootTheLongWay().c_str(), root.at("Users/up").c_str()), 0);
    writeScript(root.at("korvane_check"), readFile(LOW_MEMORY_CHECK_PATH));
    std::vector<std::string> variables = failingVariables(0, "/failed");
    if (*LOW_MEMORY_PRELOAD != '\0') {
        writeScript(root.at("failing.so"), readFile(LOW_MEMORY_PRELOAD));
        variables.back() = "LD_PRELOAD=/failing.so";
    }
    std::string rootPath = root.path();
    runOptions_t inItsOwnRoot;
    inItsOwnRoot.prepareChild = [&] {
        return enterNamespacesOfItsOwn() && changeRootTo(rootPath.c_str());
    };
    SKIP_UNLESS_THE_CHILD_CAN_BE_PREPARED(inItsOwnRoot.prepareChild);
    auto runFailing = [&](long failing) {
        variables[0] = "KORVANE_FAILING_ALLOCATION=" + std::to_string(failing);
        std::vector<std::string> environment = variables;
        environment.insert(environment.end(),
                           {"PATH=/usr/bin:/bin", "PROJECT_FILE_PATH=/Users/up/Blink.xcodeproj",
                            "KORVANE_NO_UPDATE_CHECK=1"});
        return runProgram("/korvane_check", {}, environment, inItsOwnRoot);
    };
    auto check = [&](const failedRun_t& run) {
        EXPECT_EQ(run.result.status, 0) << describe(run);
        EXPECT_EQ(readFile(root.at(obsoleteFolder + "/keep")), "kept") << describe(run);
    };
    EXPECT_GT(
        failEveryAllocationInTurn(GetParam() + 1, shares / 2, root.at("failed"), runFailing, check),
        0);
    EXPECT_EQ(runFailing(-1).status, 0);
    EXPECT_EQ(readFile(root.at(obsoleteFolder + "/keep")), "kept")
        << "without a failing allocation";
}

INSTANTIATE_TEST_SUITE_P(inShares, checkWithLowMemoryAtTheRoot, ::testing::Range(0, shares / 2));
