// The fixture of the check run's end-to-end cases: a user folder with a project,
// its installed template, a release service on 127.0.0.1 and stand-in zenity and
// xdg-open programs that record their arguments.
#pragma once

#include "HttpServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

inline const std::string bullet = "\xE2\x80\xA2";

inline std::string answerFor(const std::string& release) {
    return "<html>\nkorvane " + bullet + " Dec 01, 2026 " + bullet + " release " + release + " " +
           bullet + " Faster uploads\n</html>\n";
}

inline std::string newReleaseLines(const std::string& release) {
    return "---- New release " + release + " available ----\nDec 01, 2026 release " + release +
           " " + bullet + " Faster uploads\n";
}

inline const std::string openingBanner = "==== Check project Blink ====\n";
inline const std::string closingBanner = "==== Project Blink checked ====\n";

inline std::string installedLine(const std::string& release) {
    return "---- Release " + release + " installed ----\n";
}

// The check that the cases run: the one built beside the tests, or another build
// named by KORVANE_CHECK_UNDER_TEST, run with KORVANE_CHECK_LIBRARIES as its
// library path where that is set (the old-libcurl test runs the same cases so).
inline std::string checkUnderTest() {
    const char* named = getenv("KORVANE_CHECK_UNDER_TEST");
    return named != nullptr && *named != '\0' ? named : KORVANE_CHECK_PATH;
}

inline void addTheLibrariesUnderTest(std::vector<std::string>& environment) {
    const char* libraries = getenv("KORVANE_CHECK_LIBRARIES");
    if (libraries != nullptr && *libraries != '\0')
        environment.push_back(std::string("LD_LIBRARY_PATH=") + libraries);
}

class checkRun : public ::testing::Test {
  protected:
    TempFolder home;
    std::string answer = answerFor("4.1.0");
    HttpServer service{
        [this](int connection, const std::string&) { sendReply(connection, 200, answer); }};
    std::string website = service.address();
    std::string checkProgram = checkUnderTest();
    runOptions_t options;

    const std::string project = "Documents/Blink/Blink";
    const std::string templateFolder =
        "Library/Developer/Xcode/Templates/korvane/korvane+.xctemplate";

    void SetUp() override {
        writeScript(home.at("bin/zenity"), "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" +
                                               home.at("zenity.record") +
                                               "\"\nexit ${ZENITY_EXIT:-0}\n");
        writeScript(home.at("bin/xdg-open"),
                    "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + home.at("xdg-open.record") + "\"\n");
        setProject("4.1.0");
        setTemplate("4.1.0");
    }

    void setProject(const std::string& release) {
        home.write(project + "/Makefiles/About.mk",
                   "KORVANE_RELEASE = " + release + "\nKORVANE_MESSAGE = Made with it\n");
    }
    void setTemplate(const std::string& release) {
        home.write(templateFolder + "/Makefiles/About.mk",
                   "KORVANE_RELEASE = " + release + "\nKORVANE_DATE = Nov 01, 2026\n");
    }
    void markFirstBuild() { home.write(project + "/Utilities/korvane_prepare", ""); }

    processResult_t run(const std::vector<std::string>& variables = {}) {
        std::vector<std::string> environment = {
            "PATH=" + home.at("bin") + ":/usr/bin:/bin",
            "PROJECT_FILE_PATH=" + home.at("Documents/Blink/Blink.xcodeproj"),
            "PROJECT_NAME=Blink",
            "USER_LIBRARY_DIR=" + home.at("Library"),
            "KORVANE_WEBSITE=" + website,
            "DISPLAY=:99",
        };
        addTheLibrariesUnderTest(environment);
        for (const auto& variable : variables) {
            std::string name = variable.substr(0, variable.find('=') + 1);
            environment.erase(std::remove_if(environment.begin(), environment.end(),
                                             [&](const std::string& given) {
                                                 return given.compare(0, name.size(), name) == 0;
                                             }),
                              environment.end());
            environment.push_back(variable);
        }
        return runProgram(checkProgram, {}, environment, options);
    }

    // As root the tool runs as an unprivileged user, from a copy that user can reach
    // (the build folder may lie where only its owner may enter); otherwise as the
    // caller. Call it once the folder holds what the case needs.
    void runAsAnOrdinaryUser() {
        if (geteuid() != 0)
            return;
        std::string built = checkProgram;
        checkProgram = home.at("bin/korvane_check");
        writeScript(checkProgram, readFile(built));
        home.openToAll();
        options.user = unprivilegedUser;
    }

    std::vector<std::string> dialogArguments() {
        return splitAtZeros(readFile(home.at("zenity.record")));
    }
    // The browser is left to run on its own, and a run ends once it has ended.
    std::vector<std::string> browserArguments() {
        return splitAtZeros(readFile(home.at("xdg-open.record")));
    }
};
