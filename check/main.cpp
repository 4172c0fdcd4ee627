#include "main.h"

#include "FileUtilities.h"
#include "ValidationCheck.h"

#include <cstdlib>

std::string projectFile;
std::string projectPath;
std::string projectName;
std::string userPath;
std::string libraryPath;
std::string boardTag;
int32_t xcodeReleaseNumber = 600;

namespace {

const char toolName[] = "korvane_check";
const char toolRelease[] = "4.1.0";
const char toolDate[] = "Mar 11, 2016";
const char obsoleteTemplateFolder[] = "/Library/Developer/Xcode/Templates/Project Template";

bool readEnvironment(const char* name, std::string& value) {
    const char* text = getenv(name);
    value = text != nullptr ? text : "";
    return text != nullptr;
}

// userPath: the project file's path up to its third "/", with the cuts for
// paths that hold fewer slashes.
std::string cutUserPath(const std::string& projectFile) {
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

void printVersion() { printLine(std::string(toolName) + "\t version " + toolRelease + " for korvane"); }

void printHelp() {
    printLine("");
    printLine(std::string(toolName) + " \u2022 " + toolDate + " release " + toolRelease +
              " \u2022 Warnings on Xcode release");
    printLine("korvane edition");
    printLine("");
}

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

// An empty userPath would name the folder at the root of the file system,
// which belongs to the whole machine: it is left alone.
void removeObsoleteTemplateFolder() {
    libraryPath = userPath + obsoleteTemplateFolder;
    if (!userPath.empty())
        cleanFolder(libraryPath);
}

bool runStartUp() {
    if (!checkXcodeValidity(xcodeReleaseNumber))
        printXcodeWarning();
    if (!getProjectFilePathName(projectFile, projectPath, projectName, userPath)) {
        printProjectNotFound();
        return false;
    }
    removeObsoleteTemplateFolder();
    getLibraryPath(libraryPath);
    readEnvironment("BOARD_TAG", boardTag);
    return true;
}

// The check run: what follows a successful start-up. Gives the exit status.
int runCheck() { return 0; }

} // namespace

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
    projectPath = projectFile.substr(0, projectFile.rfind('.'));
    userPath = cutUserPath(projectFile);
    if (!readEnvironment("PROJECT_NAME", projectName))
        readEnvironment("PROJECT", projectName);
    return true;
}

bool getLibraryPath(std::string& libraryPath) {
    bool isSet = readEnvironment("USER_LIBRARY_DIR", libraryPath);
    libraryPath = cleanString(libraryPath);
    return isSet;
}

std::string formatXcodeRelease(int32_t number) {
    return std::to_string(number / 100) + "." + std::to_string(number % 100 / 10) + "." +
           std::to_string(number % 10);
}

int runCheckTool(int argc, char* argv[]) {
    const char* argument = argc > 1 ? argv[1] : "";
    if (argument[0] == '-' && argument[1] == 'v') {
        printVersion();
        return 0;
    }
    if (argument[0] == '?') {
        printHelp();
        return 0;
    }
    if (!runStartUp())
        return 1;
    return runCheck();
}
