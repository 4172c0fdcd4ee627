// korvane_check: the command line, start-up, the readers of the kit's releases
// and the check run, with the process-wide values they share.
#pragma once

#include "Release.h"

#include <cstdint>
#include <string>

extern std::string projectFile;
extern std::string projectPath;
extern std::string projectName;
extern std::string userPath;
extern std::string libraryPath;
extern std::string templatePath;
extern std::string templateName; // "korvane+", or the project's KORVANE_REFERENCE
extern std::string httpWebsite;
extern std::string httpAddress;
extern std::string boardTag;
extern int lastFetchResult; // libcurl's result code of the release query
extern int32_t xcodeReleaseNumber;

extern release_t releaseProject;
extern release_t releaseTemplate;
extern release_t releaseNew;

// --- The build environment

// Fills the four values from PROJECT_FILE_PATH and PROJECT_NAME (or PROJECT);
// false, with all four empty, when PROJECT_FILE_PATH is not set.
bool getProjectFilePathName(std::string& projectFile, std::string& projectPath,
                            std::string& projectName, std::string& userPath);

// The user's Library folder from USER_LIBRARY_DIR; false when it is not set.
bool getLibraryPath(std::string& libraryPath);

// The web site base: KORVANE_WEBSITE from the environment when it is set and not
// empty, else the build's setting. True when the environment gave it.
bool getWebsite(std::string& httpWebsite);

// True when the user has turned the newest-release query off: KORVANE_NO_UPDATE_CHECK
// is set and not empty. The run then goes on as when the web site gives no answer.
bool isUpdateCheckOff();

// The kit's download page: the build's own, or else the web site's "/download".
std::string getDownloadPage(const std::string& httpWebsite);

// The installed template's folder:
// <library>/Developer/Xcode/Templates/korvane/<templateName>.xctemplate, where
// <library> is the Library folder, or the user folder's "/Library" without one.
std::string getTemplatePath(const std::string& libraryPath, const std::string& userPath,
                            const std::string& templateName);

// An Xcode release number written as three integers joined by ".": 730 gives 7.3.0.
std::string formatXcodeRelease(int32_t number);

// --- The releases

// The release name from the folder's Makefiles/Step2.mk (its last RELEASE_NOW := line).
bool getReleaseFile(std::string folder, release_t& release);
// The same, with the project's sentence.
bool getReleaseProject(std::string folder, release_t& release);
// The same, with the date, message and sentence from the template's About/About.txt.
bool getReleaseTemplate(std::string folder, release_t& release);
// Reads a release of any kind into the reset record: a folder's Makefiles/About.mk,
// else its Step2.mk; for isNew the source is the query address. True when the
// release name was found.
bool getReleaseAll(std::string source, release_t& release, releaseKind_e kind);
// Fetches the query address and reads the service's answer.
bool getReleaseNew(std::string url, release_t& release);

// Puts one line of an About.mk to the tests of its keys.
void readAboutLine(const std::string& line, release_t& release, releaseKind_e kind);
// Takes the date and message of a template from the last line of its About.txt.
void readAboutText(const std::string& lastLine, release_t& release);
// Reads the service's answer body; true when it holds a marker line. A carriage
// return just before the line's end is not part of it.
bool readReleaseAnswer(const std::string& body, release_t& release);

// The newest-release query address; the board tag, the release and the query value
// are percent-encoded.
std::string getQueryAddress(const std::string& httpWebsite, const std::string& boardTag,
                            const std::string& releaseName, const std::string& queryValue);

// --- The tool

// The whole tool: answers -v and ?, or runs start-up and the check. Gives the exit status.
int runCheckTool(int argc, char* argv[]);

// Ends the process with the status once what was printed is out, without the
// libraries' clean-up at exit: a fetch may have left a transfer behind, whose
// name lookup may still be under way on a thread of libcurl's. A sanitized build
// runs that clean-up where nothing was left behind, so that its leak check runs.
[[noreturn]] void endCheckRun(int status);
