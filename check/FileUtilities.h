// Small stateless helpers of korvane_check: trimming, existence tests,
// shell commands and the console line writer.
#pragma once

#include <cstdio>
#include <string>

// The value without spaces, double quotes, line feeds, carriage returns and tabs at either end.
std::string cleanString(std::string value);

// True for a path that opens as a folder for listing.
bool existFolder(std::string path);

// True for an existing regular file that the user may read. A folder, a device,
// a FIFO and a missing path answer false; nothing is ever opened that could block.
bool existFile(std::string path);

// True when the path names the root of the file system, with ".", ".." and links
// followed as the system follows them. A path that cannot be followed is not the root.
bool resolvesToTheRoot(std::string path);

// Removes the folder with everything in it, when it is there. Prints nothing.
void cleanFolder(std::string path);

// Runs the command line through the shell, its standard input from /dev/null,
// and gives the last line it wrote to standard output (at most 1023 bytes).
std::string runShellCommand(std::string command);

// The value as one literal shell word.
std::string shellQuote(std::string value);

// Reads the stream to its end in pieces of at most 1023 bytes, each ending after
// a line feed, and gives the last piece read.
std::string readLastLine(FILE* stream);

// Writes the line and a line feed to standard output and flushes.
void printLine(const std::string& line);
