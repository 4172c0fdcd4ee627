// Small stateless helpers of korvane_check: trimming, existence tests,
// shell commands and the console line writer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The value without spaces, double quotes, line feeds, carriage returns and tabs at either end.
std::string cleanString(std::string value);

// The text with each byte that is not part of a well-formed UTF-8 sequence (a stray
// byte, a cut or overlong sequence, a surrogate, beyond U+10FFFF) replaced by U+FFFD.
std::string repairUtf8(const std::string& text);

// The text with each control character that would act on a terminal (a C0 control
// but the tab, DEL, and a C1 control written in UTF-8, U+0080 to U+009F), each
// direction control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069),
// which could turn the tools' own words around, and each line or paragraph
// separator (U+2028, U+2029), at which a dialog breaks its lines, replaced by
// U+FFFD: text from the network is shown, never obeyed.
std::string replaceControlCharacters(const std::string& text);

// The text from the network as it may be shown in the log: each byte that is not
// part of well-formed UTF-8 (a terminal not in UTF-8 mode reads a lone 0x9B as a
// control sequence) and each control character shows as U+FFFD.
std::string showAsText(const std::string& text);

// True for a path that opens as a folder for listing.
bool existFolder(std::string path);

// True for an existing regular file that the user may read. A folder, a device,
// a FIFO and a missing path answer false; nothing is ever opened that could block.
bool existFile(std::string path);

// Opens for reading what existFile accepts, and checks it again through the open
// file, so that whatever is put in its place meanwhile is never read. False, with
// nothing left open, for anything else.
bool openRegularFile(std::string path, FILE*& file);

// The most of a kit file (About.mk, Step2.mk, About.txt) that is read: its first MiB.
// The kit's files are a few kilobytes; a longer one counts as its first MiB.
constexpr size_t largestKitFile = 1024 * 1024;

// Opens what openRegularFile accepts and gives a stream of its first largestKitFile
// bytes alone, read into the room, which must outlive the stream. False, with
// nothing left open, for anything else.
bool openKitFile(std::string path, std::string& room, FILE*& firstBytes);

// True when the path, with ".", ".." and links followed as the system follows them,
// leads to a folder that is not the root of the file system. Whenever it cannot be
// followed to its end (missing, a loop, too long, memory running out) the answer is false.
bool resolvesBelowTheRoot(std::string path);

// Removes the folder with everything in it, when it is there. Prints nothing.
void cleanFolder(std::string path);

// Runs the command line through the shell, its standard input from /dev/null,
// and gives the last line it wrote to standard output (at most 1023 bytes). The
// command gets no descriptor of the check's but its streams and the one handed down.
// Under a descriptor limit too low for the shell, runs nothing and gives "".
std::string runShellCommand(std::string command, int handedDown = -1);

// The last line among the open file's first largestKitFile bytes that matches the
// pattern, as grep reads it: bytes in every locale (a NUL or a byte that is no UTF-8
// leaves the lines as they are), at most 1023 bytes as runShellCommand gives it. The
// file, already open, is handed to the command alone; what it complains of is dropped.
std::string searchFirstBytes(FILE* file, const std::string& pattern);

// Starts the program named by the first word, found on PATH, with the words as its
// arguments, no shell between: its three streams /dev/null, and no other
// descriptor of the check's. It is left to run on its own (a browser opener may
// wait for the browser); false when it could not be started.
bool startProgramAlone(const std::vector<std::string>& words);

// The value as one literal shell word.
std::string shellQuote(std::string value);

// Reads the stream to its end in pieces of at most 1023 bytes, each ending after
// a line feed, and gives the last piece read.
std::string readLastLine(FILE* stream);

// Writes the line and a line feed to standard output and flushes. A line that
// nobody reads any more (a closed log) is dropped.
void printLine(const std::string& line);

// True when the user asked why the check does what it does: KORVANE_EXPLAIN set
// and not empty.
bool isExplaining();

// When the user asked, writes "korvane_check: ", the text and a line feed to
// standard error; else nothing. Standard output stays as it is either way.
void explainLine(const std::string& text);

// Takes each of the standard streams that the caller left closed, on /dev/null, as
// daemons and shells do before they open anything: a file opened later would
// otherwise become one, read by the programs started from here as their input or
// written by the report.
void takeTheStandardStreams();

// From now on a write to a pipe whose reader has gone, or past the file size limit,
// fails instead of ending the program; the programs it starts later still end on
// them, as programs expect.
void dropWritesThatCannotBeMade();

// Puts SIGCHLD back to its default action. A caller that ignores it (some
// supervisors and build servers do) hands that down, and then the end of no
// program started from here could be known.
void restoreDefaultChildSignal();
