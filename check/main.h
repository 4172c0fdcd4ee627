// korvane_check: the command line, start-up and the check run, with the
// process-wide values they share.
#pragma once

#include <cstdint>
#include <string>

extern std::string projectFile;
extern std::string projectPath;
extern std::string projectName;
extern std::string userPath;
extern std::string libraryPath;
extern std::string boardTag;
extern int32_t xcodeReleaseNumber;

// Fills the four values from PROJECT_FILE_PATH and PROJECT_NAME (or PROJECT);
// false, with all four empty, when PROJECT_FILE_PATH is not set.
bool getProjectFilePathName(std::string& projectFile, std::string& projectPath,
                            std::string& projectName, std::string& userPath);

// The user's Library folder from USER_LIBRARY_DIR; false when it is not set.
bool getLibraryPath(std::string& libraryPath);

// An Xcode release number written as three integers joined by ".": 730 gives 7.3.0.
std::string formatXcodeRelease(int32_t number);

// The whole tool: answers -v and ?, or runs start-up and the check. Gives the exit status.
int runCheckTool(int argc, char* argv[]);
