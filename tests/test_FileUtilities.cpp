/*
 * Holds the string, shell, file and folder helpers to exact results, mostly by running a table of
 * inputs through one loop that names the failing input. Tests that need files build them in a
 * TempFolder of their own, so none rests on what another left behind. The shell helpers are judged
 * by what a real shell does with their text, not by the text itself. Two tests change state of the
 * whole process, standard input and the current folder, and put it back before they judge the
 * result, because later tests run in the same process.
 */
#include "FileUtilities.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// The five bytes are space, double quote, tab, carriage return and line feed. They go in any mix
// and number, but only from the ends: "a b" in double quotes loses both quotes and keeps its inner
// space. Single quotes, vertical tab, form feed, NUL and the no-break space stay. The NUL case
// gives its length, since a plain literal would end at the first NUL.
TEST(cleanString, trimsOnlyTheFiveBytesAtEitherEnd) {
    struct {
        std::string value, expected;
    } cases[] = {
        {"", ""},
        {"    ", ""},
        {"\"\"", ""},
        {" 5\n", "5"},
        {"\"a b\"", "a b"},
        {"'a'", "'a'"},
        {"a\"b", "a\"b"},
        {"\t\r\n 437 \r\n", "437"},
        {"\v437\f", "\v437\f"},
        {std::string("\0x\0", 3), std::string("\0x\0", 3)},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {std::string(300, 'x') + "\n", std::string(300, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanString(c.value), c.expected) << "value: " << c.value;
}

// One mark stands for one whole character, however many bytes it had: the two bytes C2 9B become
// one mark, and so do the three of U+202E. Tab is the control that stays, while a line feed is
// replaced. Malformed bytes pass unchanged, as the lone 9B shows; repairUtf8 deals with those.
TEST(replaceControlCharacters, showsWhatWouldActOnATerminalAsAReplacement) {
    const std::string mark = "\xEF\xBF\xBD";
    struct {
        // Some literals below are split after a hex escape because the escape takes every hex
        // digit that follows: \x9B directly before 2J would swallow the 2.
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"4.2.0\tFaster \xE2\x80\xA2 Fran\xC3\xA7ois \xC2\xA0",
         "4.2.0\tFaster \xE2\x80\xA2 Fran\xC3\xA7ois \xC2\xA0"},
        {"4.2.0\x1b[2K\x1b[1A", "4.2.0" + mark + "[2K" + mark + "[1A"},
        {"\b\b\v\f\r\n\a", mark + mark + mark + mark + mark + mark + mark},
        {std::string("a\0b\x1f\x7f", 5), "a" + mark + "b" + mark + mark},
        {"\xC2\x9B"
         "2J \xC2\x80\xC2\x9F",
         mark + "2J " + mark + mark}, // C1, CSI first
        {"\xC2", "\xC2"},             // a cut sequence is not a control
        {"\x9B"
         "2J",
         "\x9B"
         "2J"},
        // Direction controls, which can turn the text around it, the tools' own words too.
        {"4.2.0\xE2\x80\xAE is available", "4.2.0" + mark + " is available"}, // U+202E
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", mark + mark + mark + mark},
        {"\xE2\x81\xA6x\xE2\x81\xA7x\xE2\x81\xA8x\xE2\x81\xA9", // U+2066 to U+2069
         mark + "x" + mark + "x" + mark + "x" + mark},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", mark + mark + mark}, // U+200E, U+200F, U+061C
        // Line and paragraph separators, at which a dialog would break its lines.
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a" + mark + "b" + mark + "c"},
        // Their neighbours are text.
        {"\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
         "\xE2\x80\x8D\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceControlCharacters(c.text), c.expected) << c.text;
}

// Here the count goes by bytes, not by characters: the surrogate ED A0 80 gives three marks. A
// broken sequence must not swallow what follows it, so E2 80 x A2 gives two marks, the x, and one
// more mark. Control bytes such as NUL are well formed and stay.
TEST(repairUtf8, replacesEachByteOfNoWellFormedSequence) {
    const std::string mark = "\xEF\xBF\xBD";
    struct {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"plain 4.2.0", "plain 4.2.0"},
        {"\xE2\x80\xA2 Fran\xC3\xA7ois \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
         "\xE2\x80\xA2 Fran\xC3\xA7ois \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"Fran\xE7ois", "Fran" + mark + "ois"},
        {"4.2\xFF", "4.2" + mark},
        {"Dec 01, 2\xE2\x80", "Dec 01, 2" + mark + mark}, // a bullet cut short
        {"\xE2\x80x\xA2", mark + mark + "x" + mark},
        {"\xC0\xAF \xE0\x80\xAF", mark + mark + " " + mark + mark + mark}, // overlong
        {"\xED\xA0\x80", mark + mark + mark},                              // a surrogate
        {"\xF4\x90\x80\x80 \xF5", mark + mark + mark + mark + " " + mark}, // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(repairUtf8(c.text), c.expected) << c.text;
}

TEST(shellQuote, everyValueReachesTheCommandAsOneWord) {
    const std::string values[] = {
        "plain",
        "with space",
        "it's",
        "say \"hi\"",
        "$HOME $(id) ${X}",
        "`id`",
        "back\\slash",
        "line\nfeed",
        "-rf",
        "*",
        "'",
        "''",
        "",
        "a'b\"c$d`e\\f\ng",
    };
    for (const auto& value : values) {
        // printf repeats its format for each further argument, so the bar shows where a word ends:
        // with space, left unquoted, would print with|space| and not with space|.
        auto result =
            runProgram("/bin/sh", {"-c", "printf '%s|' " + shellQuote(value)}, cleanEnvironment());
        EXPECT_EQ(result.out, value + "|") << "value: " << value;
    }
}

// The line feed belongs to the line returned, if the command wrote one. Errors are not part of the
// answer, and a failing exit status does not discard it: exit 3 still yields "before".
TEST(runShellCommand, givesTheLastLineOfStandardOutput) {
    // With its line feed this line is 2001 bytes: 1023 make the first piece and the other 978,
    // from the y at index 1023 on, are the expected answer.
    std::string longLine(2000, 'x');
    longLine[1023] = 'y'; // the last piece of 1023 bytes starts after this byte
    struct {
        std::string command, expected;
    } cases[] = {
        {"printf 'a\\nb\\n'", "b\n"},
        {"printf 'a\\nb'", "b"},
        {"true", ""},
        {"printf '" + longLine + "\\n'", longLine.substr(1023) + "\n"},
        {"echo only-errors >&2", ""},
        {"echo before; exit 3", "before\n"},
        {"no-such-command-here 2>/dev/null", ""},
        {"yes | head -n 200000; echo last", "last\n"},
    };
    // The yes case writes 400000 bytes before its last line, more than a pipe usually holds, so
    // the output has to be drained for the command to finish.
    for (const auto& c : cases)
        EXPECT_EQ(runShellCommand(c.command), c.expected) << "command: " << c.command;
}

// A pipe holding "y" takes the place of standard input. A command that inherited it would answer
// "got:y"; an empty line shows that it did not.
TEST(runShellCommand, theCommandReadsNothingFromTheToolsInput) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(write(input[1], "y\n", 2), 2);
    // With the writing end closed, a reader of the pipe meets its end after the two bytes and does
    // not wait for more.
    close(input[1]);
    int saved = dup(0);
    dup2(input[0], 0);
    std::string answer = runShellCommand("read line; echo \"got:$line\"");
    dup2(saved, 0);
    close(saved);
    close(input[0]);
    EXPECT_EQ(answer, "got:\n");
}

// Links are followed and their target decides: the one to a file counts, the one to a device does
// not. Nothing ever writes to the fifo, so an ordinary open of it for reading would hang the test.
TEST(existFile, answersForReadableRegularFilesOnly) {
    TempFolder folder;
    folder.write("plain", "content");
    folder.write("readOnly", "content");
    chmod(folder.at("readOnly").c_str(), 0444);
    folder.makeFolder("folder");
    mkfifo(folder.at("fifo").c_str(), 0644);
    symlink(folder.at("plain").c_str(), folder.at("linkToFile").c_str());
    symlink("/dev/zero", folder.at("linkToDevice").c_str());
    folder.write("unreadable", "content");
    chmod(folder.at("unreadable").c_str(), 0);
    struct {
        std::string path;
        bool expected;
    } cases[] = {
        {folder.at("plain"), true},
        {folder.at("readOnly"), true},
        {folder.at("unreadable"), geteuid() == 0}, // root may read every file
        {folder.at("linkToFile"), true},
        {folder.at("folder"), false},
        {folder.at("fifo"), false},
        {folder.at("linkToDevice"), false},
        {"/dev/null", false},
        {folder.at("missing"), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(existFile(c.path), c.expected) << "path: " << c.path;
    EXPECT_EQ(readFile(folder.at("plain")), "content");
}

// The caller gets an open stream and closes it. Content past largestKitFile is silently cut, not
// reported as a failure: the six bytes of "beyond" are never read. For 3000 bytes the room may
// take at most 6000 + 65536 = 71536.
TEST(openKitFile, givesTheFirstMebibyteInRoomOfAboutItsSize) {
    TempFolder folder;
    const std::string few(3000, 'k');
    const std::string longer = std::string(largestKitFile, 'm') + "beyond";
    struct {
        std::string label, content, expected;
    } cases[] = {
        {"empty", "", ""},
        {"a few kilobytes", few, few},
        {"longer than the bound", longer, longer.substr(0, largestKitFile)},
    };
    for (const auto& c : cases) {
        folder.write("About.mk", c.content);
        std::string room;
        FILE* stream = nullptr;
        ASSERT_TRUE(openKitFile(folder.at("About.mk"), room, stream)) << c.label;
        std::string read;
        // An int, not a char, so that a byte of FF stays distinct from EOF.
        int byte;
        while ((byte = fgetc(stream)) != EOF)
            read += static_cast<char>(byte);
        fclose(stream);
        EXPECT_EQ(read, c.expected) << c.label;
        // A kit file is a few kilobytes: the bound must not cost a MiB each time.
        EXPECT_LE(room.capacity(), 2 * c.expected.size() + 64 * 1024) << c.label;
    }
    FILE* stream = nullptr;
    std::string room;
    EXPECT_FALSE(openKitFile(folder.at("missing"), room, stream));
    EXPECT_EQ(stream, nullptr);
}

TEST(existFolder, answersForFoldersOnly) {
    TempFolder folder;
    folder.write("file", "");
    folder.makeFolder("folder");
    EXPECT_TRUE(existFolder(folder.at("folder")));
    EXPECT_FALSE(existFolder(folder.at("file")));
    EXPECT_FALSE(existFolder(folder.at("missing")));
}

// The answer depends on where the path ends once the system has followed it, not on its spelling,
// and is false whenever that end is the root or cannot be reached.
TEST(resolvesBelowTheRoot, followsDotsAndLinksAsTheSystemDoes) {
    TempFolder folder;
    folder.makeFolder("inner");
    symlink("/", folder.at("linkToRoot").c_str());
    // This link makes text and system disagree. Read as text, inner/up/../.. is the temporary
    // folder; followed, up already leads there and the two dots climb two levels more, to the root
    // if the folder is one like /tmp/x.
    symlink("..", folder.at("inner/up").c_str());
    symlink("loop", folder.at("loop").c_str());
    struct {
        std::string path;
        bool expected;
    } cases[] = {
        {"/", false},
        {"//", false},
        {"///", false},
        {"/./", false},
        {"/tmp/..", false},
        {"/tmp/../..", false},
        {folder.at("linkToRoot"), false},
        {folder.at("linkToRoot") + "/.", false},
        {folder.at("inner/up/../.."), false},
        {"/tmp", true},
        {folder.path(), true},
        {folder.at("inner/up"), true},
        // what cannot be followed to its end: missing, a loop, longer than a path may be
        {folder.at("missing/.."), false},
        {folder.at("loop"), false},
        {"/" + std::string(5000, 'x'), false},
        {"", false},
        {"Library", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolvesBelowTheRoot(c.path), c.expected) << "path: " << c.path;
}

// The neighbours matter as much as the target: a name cut at its first quote would hit "Project
// Template", and a star left to the shell could take "keep".
TEST(cleanFolder, removesExactlyThatFolderWhateverItsName) {
    TempFolder folder;
    std::string name = "Project Template 'one' \"two\" $HOME `id` *";
    folder.write(name + "/inner/file", "x");
    folder.write("Project Template/keep", "sibling");
    folder.write("keep", "sibling");
    cleanFolder(folder.at(name));
    EXPECT_FALSE(pathExists(folder.at(name)));
    EXPECT_EQ(readFile(folder.at("Project Template/keep")), "sibling");
    EXPECT_EQ(readFile(folder.at("keep")), "sibling");
}

TEST(cleanFolder, takesAPathThatBeginsWithADashForAPath) {
    TempFolder folder;
    folder.write("-i/file", "x");
    folder.write("keep", "sibling");
    // Only a relative path can begin with a dash, so the test has to move into the folder, and
    // remembers where it was.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    cleanFolder("-i");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_FALSE(pathExists(folder.at("-i")));
    EXPECT_TRUE(pathExists(folder.at("keep")));
}

// For the missing path the call merely has to return; the file must keep its content.
TEST(cleanFolder, leavesAFileOrAMissingPathAlone) {
    TempFolder folder;
    folder.write("file", "x");
    cleanFolder(folder.at("file"));
    cleanFolder(folder.at("missing"));
    EXPECT_EQ(readFile(folder.at("file")), "x");
}

// A last line without a line feed counts as a line too. The stream stays the caller's to close.
TEST(readLastLine, keepsTheLastPieceOfAFile) {
    TempFolder folder;
    folder.write("text", "first\nsecond\nlast");
    FILE* stream = fopen(folder.at("text").c_str(), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readLastLine(stream), "last");
    fclose(stream);
}
