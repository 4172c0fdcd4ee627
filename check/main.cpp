#include "main.h"

#include "DialogBox.h"
#include "FileStringCURL.h"
#include "FileUtilities.h"
#include "Identity.h"
#include "Settings.h"
#include "ValidationCheck.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <unistd.h>

std::string projectFile;
std::string projectPath;
std::string projectName;
std::string userPath;
std::string libraryPath;
std::string templatePath;
std::string templateName = "korvane+";
std::string httpWebsite; // the build's setting, or the environment's (runStartUp)
std::string httpAddress;
std::string boardTag;
int32_t xcodeReleaseNumber = 600;
int lastFetchResult = 0;

release_t releaseProject;
release_t releaseTemplate;
release_t releaseNew;

namespace {

// readReleases sets the first three and flagFirstTime, decideNotices derives the others, and
// printReport acts on them. The start values are overwritten before anything reads them.
bool flagProject = true;
bool flagTemplate = true;
bool flagNewRelease = true;
bool flagUpdate = false;
bool flagFirstTime = false;
bool flagDownload = false;
bool flagMultiINO = false;
bool flagSomething = false;

const char obsoleteTemplateFolder[] = "/Library/Developer/Xcode/Templates/Project Template";
// The bullet takes three bytes in UTF-8, so stepping over it and one further byte adds 4.
const char bullet[] = "\xE2\x80\xA2";
const char* const multiSketchBoards[] = {"MSP-EXP432P401R", "lpcc3200EMT", "CC2650STK_BLE",
                                         "RBLcc3200EMT", "RBLWiFiMiniEMT"};

// An unset variable and an empty one both leave the value empty; only the answer tells them apart.
bool readEnvironment(const char* name, std::string& value) {
    const char* text = getenv(name);
    value = text != nullptr ? text : "";
    return text != nullptr;
}

// userPath: the project file's path up to its third "/", with the cuts for
// paths that hold fewer slashes.
std::string cutUserPath(const std::string& projectFile) {
    // /Users/ann/Work/app.xcodeproj has its third slash at byte 10 and gives /Users/ann. With a
    // single slash, work/app gives work and /app gives an empty path, for which
    // removeObsoleteTemplateFolder removes nothing.
    size_t first = projectFile.find('/');
    if (first == std::string::npos)
        return projectFile;
    size_t second = projectFile.find('/', first + 1);
    if (second == std::string::npos)
        return projectFile.substr(0, first);
    size_t third = projectFile.find('/', second + 1);
    if (third == std::string::npos)
        return projectFile;
    return projectFile.substr(0, third);
}

// The bytes of the line from start on, at most count of them; none when the line
// ends before start.
std::string slice(const std::string& line, size_t start, size_t count = std::string::npos) {
    // substr throws when start lies past the end, so the test comes first. A start of npos, as
    // from a failed find, gives an empty string too.
    return start < line.size() ? line.substr(start, count) : "";
}

// The date is the 12 bytes after the first bullet and one further byte; the note
// runs from after the last bullet and one further byte. Without a bullet they
// start at bytes 3 and 1.
void readBulletFields(const std::string& line, std::string& date, std::string& note) {
    // In "korvane • Jan 02, 2024 release 4.4.0 • Fixes" the first bullet is at byte 8, so the date
    // is the 12 bytes from byte 12 on, and the note is Fixes. With a single bullet both searches
    // find the same one, and the note then starts with the date.
    size_t first = line.find(bullet);
    size_t last = line.rfind(bullet);
    date = slice(line, first == std::string::npos ? 3 : first + 4, 12);
    note = cleanString(slice(line, last == std::string::npos ? 1 : last + 4));
}

// The date and the name must be filled in before this call, since the text copies them; a later
// formatRelease does not change the message.
std::string composeMessage(const release_t& release, const std::string& note) {
    return release.date + " release " + release.name + " " + bullet + " " + note;
}

// The sentence of a project or template record; other kinds have none.
void setSentence(release_t& release, releaseKind_e kind) {
    if (kind == isProject)
        release.text = "Project uses release " + release.name;
    else if (kind == isTemplate)
        release.text = "Template provides release " + release.name;
}

// A template name that cannot lead the template reader out of the templates folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool contains(const std::string& line, const char* key) {
    return line.find(key) != std::string::npos;
}

// Puts each line of the open file (without its line feed) to readAboutLine.
void readAboutLines(FILE* file, release_t& release, releaseKind_e kind) {
    // getline allocates the buffer, enlarges it as needed and reuses it for each line, so one free
    // after the loop is enough. Taking the returned length keeps NUL bytes inside a line.
    char* line = nullptr;
    size_t size = 0;
    ssize_t length;
    while ((length = getline(&line, &size, file)) >= 0)
        readAboutLine(
            std::string(line, length > 0 && line[length - 1] == '\n' ? length - 1 : length),
            release, kind);
    free(line);
}

void printVersion() {
    printLine(std::string(toolName) + "\t version " + toolRelease + " for korvane");
}

void printHelp() {
    printLine("");
    printLine(std::string(toolName) + " " + bullet + " " + toolDate + " release " + toolRelease +
              " " + bullet + " Warnings on Xcode release");
    printLine("korvane edition");
    printLine("");
}

void printLines(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        printLine(line);
}

// After the help block, for -h and --help: how to use the tool, as GNU programs tell it.
void printUsage() {
    printLines({
        "Usage: korvane_check",
        "       korvane_check -v | --version | ? | -h | --help",
        "",
        "Checks a korvane project once per build, from the kit's make files: warns",
        "about an untested Xcode release, removes the obsolete template folder, reads",
    });
    if (updateCheckSetting)
        printLines({
            "the kit's release from the project, the installed template and the web site,",
            "and prints a report when a notice applies; on a project's first build it",
            "offers a newer release in a dialog.",
        });
    else
        printLines({
            "the kit's release from the project and the installed template, and prints a",
            "report when a notice applies. This build (KORVANE_UPDATE_CHECK=OFF) never",
            "asks the web site and never offers a release.",
        });
    printLines({
        "",
        "Options:",
        "  -v, --version   print the version line and stop",
        "  ?               print the kit's help block alone and stop",
        "  -h, --help      print the help block and this, and stop",
        "Any other argument is ignored. Standard input is never read.",
        "",
        "Environment:",
        "  PROJECT_FILE_PATH        the project file; without it the check ends with 1",
        "  PROJECT_NAME, PROJECT    the name in the report's banners",
        "  XCODE_VERSION_ACTUAL     the running Xcode release (0730 for 7.3.0)",
        "  USER_LIBRARY_DIR         the user's Library folder, which holds the template",
        "  KORVANE_EXPLAIN          set and not empty: what the check read and decided,",
        "                           and why, a line each on standard error",
    });
    if (updateCheckSetting)
        printLines({
            "  BOARD_TAG                the board, sent with the release query",
            "  KORVANE_WEBSITE          the web site to ask instead of this build's,",
            std::string("                           ") + websiteSetting,
            "  KORVANE_NO_UPDATE_CHECK  set and not empty: no release query, no offer",
            "  http_proxy, https_proxy, ALL_PROXY, no_proxy",
            "                           the proxies libcurl sends the query through",
            "  CI                       set: no dialog",
#ifdef __APPLE__
            "  PATH                     where rm, head, grep and open are found",
#else
            "  PATH                     where rm, head and grep are found, and the dialog",
            "                           and the browser opener",
#endif
        });
    else
        printLines({
            "  BOARD_TAG                the board, for the notice of a board that runs",
            "                           several sketches at once",
            "  PATH                     where rm, head and grep are found",
        });
    printLines({
        "",
        "Removes Library/Developer/Xcode/Templates/Project Template below the user",
        "folder, the project file's path up to its third \"/\"; changes nothing else.",
        "",
        "Exit status: 0, or 1 when PROJECT_FILE_PATH is not set.",
        "",
        "Full documentation: man korvane_check",
    });
}

// The bounds 600 and 799 show as 6.0.0 and 7.9.9. The run goes on after this warning.
void printXcodeWarning() {
    printLine(toolName);
    printLine("");
    printLine("WARNING\tkorvane not tested with this version of Xcode (" +
              formatXcodeRelease(xcodeReleaseLowest) + " ~ " +
              formatXcodeRelease(xcodeReleaseHighest) + " required, " +
              formatXcodeRelease(xcodeReleaseNumber) + " installed)");
    printLine("");
}

void printProjectNotFound() {
    printLine(toolName);
    printLine("");
    printLine("ERROR\tXcode project not found");
    printLine("");
    printLine("");
    printLine("");
}

// --- What the check tells a user who asks why (KORVANE_EXPLAIN)

void explainXcodeRelease(bool tested) {
    std::string value;
    if (!readEnvironment("XCODE_VERSION_ACTUAL", value))
        return explainLine("XCODE_VERSION_ACTUAL is not set: no Xcode release to check");
    explainLine("Xcode release " + formatXcodeRelease(xcodeReleaseNumber) +
                " (XCODE_VERSION_ACTUAL " + value + ") is " + (tested ? "within" : "outside") +
                " the tested range " + formatXcodeRelease(xcodeReleaseLowest) + " ~ " +
                formatXcodeRelease(xcodeReleaseHighest));
}

void explainProject(bool found) {
    if (!found)
        return explainLine("PROJECT_FILE_PATH is not set: no project to check");
    explainLine("project file " + projectFile + " (PROJECT_FILE_PATH), project folder " +
                projectPath);
    explainLine("user folder " + userPath + " (the project file's path up to its third \"/\")");
}

// A user folder that is empty or resolves to the root would name the folder at the
// root of the file system, which belongs to the whole machine: it is left alone, and
// so it is whenever the user folder cannot be followed to its end.
void removeObsoleteTemplateFolder() {
    libraryPath = userPath + obsoleteTemplateFolder;
    if (userPath.empty())
        return explainLine("obsolete template folder left alone: the user folder is empty");
    if (!resolvesBelowTheRoot(userPath))
        return explainLine("obsolete template folder " + libraryPath +
                           " left alone: the user folder is the root, or its real path "
                           "cannot be known");
    bool there = isExplaining() && existFolder(libraryPath);
    cleanFolder(libraryPath);
    if (isExplaining())
        explainLine("obsolete template folder " + libraryPath +
                    (!there                     ? " is not there"
                     : existFolder(libraryPath) ? " could not be removed"
                                                : " removed"));
}

bool runStartUp() {
    bool tested = checkXcodeValidity(xcodeReleaseNumber);
    explainXcodeRelease(tested);
    if (!tested)
        printXcodeWarning();
    bool found = getProjectFilePathName(projectFile, projectPath, projectName, userPath);
    explainProject(found);
    if (!found) {
        printProjectNotFound();
        return false;
    }
    removeObsoleteTemplateFolder();
    getLibraryPath(libraryPath);
    readEnvironment("BOARD_TAG", boardTag);
    explainLine(getWebsite(httpWebsite) ? "web site " + httpWebsite + " (KORVANE_WEBSITE)"
                                        : "web site " + httpWebsite + " (this build's)");
    return true;
}

// The tag must equal an entry exactly, case included; the empty tag of an unset BOARD_TAG matches
// none.
bool isMultiSketchBoard(const std::string& boardTag) {
    for (const char* board : multiSketchBoards)
        if (boardTag == board)
            return true;
    return false;
}

// A build server has nobody to answer a dialog.
bool isBuildServer() { return getenv("CI") != nullptr; }

// Where a kit folder's release comes from: its About.mk where that is a file the
// check reads, else its Step2.mk.
void explainKitRelease(const char* whose, const std::string& folder, bool found,
                       const release_t& release) {
    if (!isExplaining())
        return;
    std::string aboutMake = folder + "/Makefiles/About.mk",
                stepTwo = folder + "/Makefiles/Step2.mk";
    bool fromAboutMake = existFile(aboutMake);
    if (!fromAboutMake && !existFile(stepTwo))
        return explainLine(std::string("no ") + whose + " release: neither " + aboutMake + " nor " +
                           stepTwo + " is a file the check may read");
    if (!found)
        return explainLine(std::string("no ") + whose + " release: " +
                           (fromAboutMake ? aboutMake + " has no KORVANE_RELEASE line"
                                          : stepTwo + " has no RELEASE_NOW line"));
    explainLine(std::string(whose) + " release " + release.name + " from " +
                (fromAboutMake ? aboutMake + ", its KORVANE_RELEASE line"
                               : stepTwo + ", its RELEASE_NOW line"));
}

void explainTemplateFolder() {
    std::string value;
    explainLine("template folder " + templatePath +
                (readEnvironment("USER_LIBRARY_DIR", value) ? " (in USER_LIBRARY_DIR"
                                                            : " (in the user folder's Library") +
                (templateName == "korvane+" ? ")" : ", named by the project's KORVANE_REFERENCE)"));
}

void explainNewRelease() {
    if (!updateCheckSetting)
        return explainLine("no release query: this build never asks the web site");
    if (isUpdateCheckOff())
        return explainLine("no release query: KORVANE_NO_UPDATE_CHECK is set");
    std::string proxy = proxyVariableFor(httpAddress), exempt;
    bool exempting = (readEnvironment("no_proxy", exempt) && !exempt.empty()) ||
                     (readEnvironment("NO_PROXY", exempt) && !exempt.empty());
    explainLine("asked " + httpAddress +
                (proxy.empty() ? ""
                               : " through the proxy that " + proxy + " names" +
                                     (exempting ? ", unless no_proxy exempts the address" : "")));
    if (lastFetchResult != 0)
        return explainLine(describeFetchResult(lastFetchResult));
    explainLine("answer with status " + std::to_string(static_cast<int>(httpStatusCURL)) +
                (flagNewRelease ? ": its marker line gives release " + releaseNew.name
                                : ": it holds no marker line"));
}

void readReleases() {
    flagProject = getReleaseAll(projectPath, releaseProject, isProject);
    formatRelease(releaseProject);
    explainKitRelease("project", projectPath, flagProject, releaseProject);
    templatePath = getTemplatePath(libraryPath, userPath, templateName);
    explainTemplateFolder();
    flagTemplate = getReleaseAll(templatePath, releaseTemplate, isTemplate);
    formatRelease(releaseTemplate);
    explainKitRelease("template", templatePath, flagTemplate, releaseTemplate);
    flagFirstTime = existFile(projectPath + "/Utilities/korvane_prepare");
    httpAddress = getQueryAddress(httpWebsite, boardTag, releaseProject.name, queryValueSetting);
    flagNewRelease = !isUpdateCheckOff() && getReleaseAll(httpAddress, releaseNew, isNew);
    formatRelease(releaseNew);
    explainNewRelease();
}

void explainNotices() {
    if (flagUpdate)
        explainLine("notice: the template's release " + releaseTemplate.name +
                    " is newer than the project's " + releaseProject.name);
    if (flagDownload)
        explainLine("notice: the web site's release " + releaseNew.name +
                    " is newer than the template's " + releaseTemplate.name);
    else if (flagNewRelease && flagTemplate)
        explainLine("the web site's release " + releaseNew.name +
                    " is not newer than the template's " + releaseTemplate.name);
    if (flagFirstTime)
        explainLine("notice: a first build (" + projectPath +
                    "/Utilities/korvane_prepare is there)");
    if (flagMultiINO)
        explainLine("notice: the board " + boardTag + " (BOARD_TAG) runs several sketches at once");
    explainLine(!flagSomething ? "no report: no notice applies"
                : flagDownload ? "report: the banners and the new release"
                               : "report: the banners alone");
}

void decideNotices() {
    flagUpdate = flagProject && flagTemplate &&
                 releaseSortsBefore(releaseProject.name, releaseTemplate.name);
    flagDownload =
        flagNewRelease && flagTemplate && releaseSortsBefore(releaseTemplate.name, releaseNew.name);
    flagMultiINO = isMultiSketchBoard(boardTag);
    flagSomething = flagFirstTime || flagUpdate || flagDownload || flagMultiINO;
    explainNotices();
}

// Whether the first-build offer is made; when not, the user who asks is told why.
bool offersTheNewRelease() {
    if (!flagFirstTime)
        explainLine("no dialog: not a project's first build");
    else if (isBuildServer())
        explainLine("no dialog: CI is set, and a build server has nobody to answer it");
    return flagFirstTime && !isBuildServer();
}

void printReport() {
    if (!flagDownload && updateCheckSetting)
        explainLine("no dialog: no newer release to offer");
    if (!flagSomething)
        return;
    printLine("==== Check project " + projectName + " ====");
    if (flagDownload) {
        printLine("---- New release " + releaseNew.name + " available ----");
        printLine(releaseNew.message);
        if (offersTheNewRelease())
            offerNewRelease(releaseNew, releaseProject, getDownloadPage(httpWebsite));
        printLine("---- Release " + releaseProject.name + " installed ----");
    }
    printLine("==== Project " + projectName + " checked ====");
}

// A run cut short by an allocation that failed, or anything else thrown, still ends
// as promised: with 1 only where no project is named, and with nothing more printed.
int exitStatusWhenCutShort = 0;

// operator new calls its handler again and again until memory is found, so this one must not
// return. _exit runs no destructors or exit handlers and flushes no streams; the lines already
// printed were flushed by printLine.
[[noreturn]] void endCutShort() { _exit(exitStatusWhenCutShort); }

// The check run: what follows a successful start-up. Gives the exit status.
int runCheck() {
    // The icon is set before printReport, which may open the offer dialog.
    dialogBox.setIconFileName(projectPath + "/Utilities/TemplateIcon.icns");
    readReleases();
    decideNotices();
    printReport();
    return 0;
}

// Whatever starts with -v counts, so -verbose prints the version too, while the long form must
// match in full.
bool asksForVersion(const char* argument) {
    return strncmp(argument, "-v", 2) == 0 || strcmp(argument, "--version") == 0;
}

bool asksForUsage(const char* argument) {
    return strcmp(argument, "-h") == 0 || strcmp(argument, "--help") == 0;
}

// Only the first byte is compared with the question mark; an empty argument has its closing NUL
// there and asks for nothing.
bool asksForHelp(const char* argument) { return argument[0] == '?' || asksForUsage(argument); }

// Answers -v and ?, or runs start-up and the check. Gives the exit status.
int answerOrCheck(const char* argument) {
    // The information options return before runStartUp, so they work without a project and leave
    // the template folder alone.
    if (asksForVersion(argument)) {
        printVersion();
        return 0;
    }
    if (asksForHelp(argument)) {
        printHelp();
        if (asksForUsage(argument))
            printUsage();
        return 0;
    }
    if (!runStartUp())
        return 1;
    return runCheck();
}

} // namespace

// --- The build environment

bool getProjectFilePathName(std::string& projectFile, std::string& projectPath,
                            std::string& projectName, std::string& userPath) {
    projectFile.clear();
    projectPath.clear();
    projectName.clear();
    userPath.clear();
    std::string value;
    if (!readEnvironment("PROJECT_FILE_PATH", value))
        return false;
    projectFile = cleanString(value);
    // Cuts the last dot and what follows it: /Users/ann/app.xcodeproj gives /Users/ann/app.
    // Without a dot rfind gives npos, and the whole path stays.
    projectPath = projectFile.substr(0, projectFile.rfind('.'));
    userPath = cutUserPath(projectFile);
    // PROJECT is read only when PROJECT_NAME is not set; a PROJECT_NAME set to nothing stays as an
    // empty name.
    if (!readEnvironment("PROJECT_NAME", projectName))
        readEnvironment("PROJECT", projectName);
    return true;
}

bool getLibraryPath(std::string& libraryPath) {
    bool isSet = readEnvironment("USER_LIBRARY_DIR", libraryPath);
    // A value of blanks alone becomes empty here, and getTemplatePath then falls back to the user
    // folder as it does for an unset variable.
    libraryPath = cleanString(libraryPath);
    return isSet;
}

bool getWebsite(std::string& httpWebsite) {
    std::string value;
    bool given = readEnvironment("KORVANE_WEBSITE", value) && !value.empty();
    httpWebsite = given ? value : websiteSetting;
    return given;
}

bool isUpdateCheckOff() {
    std::string value;
    // The build's setting is tested first: where it is off, the environment cannot turn the query
    // on.
    return !updateCheckSetting ||
           (readEnvironment("KORVANE_NO_UPDATE_CHECK", value) && !value.empty());
}

std::string getDownloadPage(const std::string& httpWebsite) {
    // A KORVANE_WEBSITE from the environment moves the download page only when downloadSetting is
    // empty.
    return *downloadSetting != '\0' ? downloadSetting : httpWebsite + "/download";
}

std::string getTemplatePath(const std::string& libraryPath, const std::string& userPath,
                            const std::string& templateName) {
    // With no library path and the user folder /Users/ann, the default name gives
    // /Users/ann/Library/Developer/Xcode/Templates/korvane/korvane+.xctemplate.
    std::string library = libraryPath.empty() ? userPath + "/Library" : libraryPath;
    return library + "/Developer/Xcode/Templates/korvane/" + templateName + ".xctemplate";
}

std::string formatXcodeRelease(int32_t number) {
    // Only the last two digits are split off, so the first part may have more than one: 1234 gives
    // 12.3.4.
    return std::to_string(number / 100) + "." + std::to_string(number % 100 / 10) + "." +
           std::to_string(number % 10);
}

// --- The releases

bool getReleaseFile(std::string folder, release_t& release) {
    release.flag = false;
    FILE* makeFile;
    if (!openRegularFile(folder + "/Makefiles/Step2.mk", makeFile))
        return false;
    // For the line "RELEASE_NOW := 437" the assignment is found at byte 12, and the text from byte
    // 14 on is cleaned to 437. Without a match the line is empty, which leaves the flag false and
    // the name empty.
    std::string line = searchFirstBytes(makeFile, ".*RELEASE_NOW.*:=");
    fclose(makeFile);
    size_t assignment = line.find(":=");
    release.flag = assignment != std::string::npos;
    release.name = release.flag ? cleanString(line.substr(assignment + 2)) : "";
    return release.flag;
}

bool getReleaseProject(std::string folder, release_t& release) {
    bool found = getReleaseFile(folder, release);
    if (release.flag)
        setSentence(release, isProject);
    return found;
}

bool getReleaseTemplate(std::string folder, release_t& release) {
    if (!getReleaseFile(folder, release))
        return false;
    FILE* file;
    std::string room;
    // The name from Step2.mk already decides the answer: a missing or empty About.txt still gives
    // true, only without date, message and sentence.
    if (!openKitFile(folder + "/About/About.txt", room, file))
        return true;
    std::string lastLine = readLastLine(file);
    fclose(file);
    if (lastLine.empty())
        return true;
    readAboutText(lastLine, release);
    setSentence(release, isTemplate);
    return true;
}

bool getReleaseAll(std::string source, release_t& release, releaseKind_e kind) {
    // Clearing the record keeps an earlier reading from mixing with this one; the reference is not
    // cleared and keeps its value.
    release.name.clear();
    release.date.clear();
    release.message.clear();
    release.text.clear();
    release.flag = false;
    release.kind = kind;
    if (kind == isNew)
        return getReleaseNew(source, release);
    FILE* aboutMake;
    std::string room;
    // An About.mk that opens is final: if it holds no release line the answer is false, and
    // Step2.mk is not tried. The room holds the bytes behind the stream, so it has to live until
    // fclose.
    if (openKitFile(source + "/Makefiles/About.mk", room, aboutMake)) {
        readAboutLines(aboutMake, release, kind);
        fclose(aboutMake);
        return release.flag;
    }
    if (kind == isTemplate)
        return getReleaseTemplate(source, release);
    if (kind == isProject)
        return getReleaseProject(source, release);
    return false;
}

bool getReleaseNew(std::string url, release_t& release) {
    release.flag = false;
    std::string answer;
    lastFetchResult = curlString(url, answer);
    if (lastFetchResult != 0)
        return false;
    return readReleaseAnswer(answer, release);
}

void readAboutLine(const std::string& line, release_t& release, releaseKind_e kind) {
    size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos)
        return;
    // The value starts after the first equals sign, so = and := both work: "KORVANE_RELEASE :=
    // 437" gives 437. The first key found in the order below decides what the line sets, and a
    // later line with the same key overwrites an earlier one.
    std::string value = cleanString(line.substr(equals + 1));
    if (contains(line, "KORVANE_RELEASE")) {
        release.name = value;
        release.flag = true;
    } else if (contains(line, "KORVANE_EDITION")) {
        // taken, and sets nothing
    } else if (contains(line, "KORVANE_REFERENCE") && kind == isProject) {
        // The reference is recorded as written, but becomes templateName only as a plain name,
        // because getTemplatePath makes a folder name of it.
        release.reference = value;
        if (isPlainName(value))
            templateName = value;
    } else if (contains(line, "KORVANE_DATE")) {
        release.date = value;
    } else if (contains(line, "KORVANE_MESSAGE")) {
        release.message = value;
        // The sentence copies the name read so far, so the release line has to stand above the
        // message line; without a message line there is no sentence.
        setSentence(release, kind);
    }
}

void readAboutText(const std::string& lastLine, release_t& release) {
    std::string note;
    readBulletFields(lastLine, release.date, note);
    release.message = composeMessage(release, note);
}

bool readReleaseAnswer(const std::string& body, release_t& release) {
    // The marker is looked for with one space before the bullet, then with two; whatever precedes
    // it in the body is skipped.
    size_t start = body.find(std::string("korvane ") + bullet);
    if (start == std::string::npos)
        start = body.find(std::string("korvane  ") + bullet);
    if (start == std::string::npos)
        return false;
    // When no line feed follows, find gives npos and substr stops at the end of the body.
    std::string line = body.substr(start, body.find('\n', start) - start);
    // A web site's lines may end with a carriage return before the line feed.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The name starts 8 bytes on, past the seven letters and one separator, so "release 4.4.0 •
    // Fixes" gives 4.4.0. Without the word the name is empty; the answer still counts as found,
    // but no release sorts before an empty name, so no download notice follows.
    size_t word = line.find("release");
    std::string rest = slice(line, word == std::string::npos ? word : word + 8);
    // A carriage return inside the line ends the token too: it would move a
    // terminal's cursor in the report's heading.
    release.name = showAsText(rest.substr(0, rest.find_first_of(" \r")));
    release.flag = true;
    std::string description;
    readBulletFields(line, release.date, description);
    // The date and the note are still raw here, and the cut at 12 bytes may split a UTF-8
    // sequence, so the composed message is converted as a whole.
    release.message = showAsText(composeMessage(release, description));
    release.text = "A new release " + release.name + " is available";
    return true;
}

std::string getQueryAddress(const std::string& httpWebsite, const std::string& boardTag,
                            const std::string& releaseName, const std::string& queryValue) {
    // Encoding keeps a character such as & inside a value from starting another parameter.
    return httpWebsite + "/release.php?tag=" + curlEscape(boardTag) +
           "&ver=" + curlEscape(releaseName) + "&val=" + curlEscape(queryValue);
}

// --- The tool

int runCheckTool(int argc, char* argv[]) {
    const char* argument = argc > 1 ? argv[1] : "";
    takeTheStandardStreams();
    dropWritesThatCannotBeMade();
    restoreDefaultChildSignal();
    exitStatusWhenCutShort =
        asksForVersion(argument) || asksForHelp(argument) || getenv("PROJECT_FILE_PATH") ? 0 : 1;
    std::set_new_handler(endCutShort);
    try {
        return answerOrCheck(argument);
    } catch (...) {
        return exitStatusWhenCutShort;
    }
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool leakCheckAtExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool leakCheckAtExit = true;
#else
constexpr bool leakCheckAtExit = false;
#endif
#else
constexpr bool leakCheckAtExit = false;
#endif

} // namespace

void endCheckRun(int status) {
    fflush(stdout);
    if (leakCheckAtExit && !isTransferLeftBehind())
        exit(status);
    _exit(status);
}
