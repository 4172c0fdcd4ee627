/*
 * Tests the text form of a mark and the _chrono file that holds it. A mark is written into a
 * folder and then taken, which reads the file and deletes it, so a second take after one write
 * finds nothing. Each helper opens the folder, does one step and closes it again, so that the
 * steps share only what is on disk. Other cases put something else in the file's place: bad text,
 * extra lines, a folder or a symbolic link.
 */
#include "MarkPlaces.h"
#include "TestSupport.h"
#include "TimeFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <unistd.h>

namespace {

const int64_t someMark = 1797906883182;

bool readMarkOf(const std::string& line, int64_t& mark) {
    return readMark(line.data(), line.size(), mark);
}

bool writeMarkIn(const std::string& folder, int64_t mark) {
    int descriptor = openMarkFolder(folder.c_str());
    bool written = descriptor >= 0 && writeMarkFile(descriptor, mark);
    if (descriptor >= 0)
        close(descriptor);
    return written;
}

bool takeMarkIn(const std::string& folder, int64_t& mark) {
    int descriptor = openMarkFolder(folder.c_str());
    bool held = false;
    bool taken = descriptor >= 0 && takeMarkFile(descriptor, mark, held);
    if (descriptor >= 0)
        close(descriptor);
    return taken;
}

} // namespace

TEST(readMark, takesOnlyTheNumberThatAStartWrites) {
    // The range is that of int64_t: 9223372036854775807 passes and one more fails, while the
    // negative side reaches 9223372036854775808. Length counts as well as value: 19 digits may
    // start with zeros, but a twentieth makes even the number 1 invalid. One line holds a null
    // byte, kept by the explicit length of 3, and is refused whole.
    struct {
        std::string line;
        bool valid;
        int64_t mark;
    } cases[] = {
        {"1797906883182", true, 1797906883182},
        {"0", true, 0},
        {"-1500", true, -1500},
        {"9223372036854775807", true, INT64_MAX},
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"+12", false, 0},
        {"12\r", false, 0},
        {"--1", false, 0},
        {"garbage", false, 0},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", true, INT64_MIN},
        {"0000000000000000001", true, 1},
        {"-0000000000000000001", true, -1},
        {"00000000000000000001", false, 0},
        {std::string(64, '0'), false, 0},
        {std::string(99, '0') + "1", false, 0},
        {std::string("1\0"
                     "2",
                     3),
         false, 0},
    };
    for (const auto& c : cases) {
        int64_t mark = 0;
        EXPECT_EQ(readMarkOf(c.line, mark), c.valid) << c.line;
        if (c.valid) {
            EXPECT_EQ(mark, c.mark) << c.line;
        }
    }
}

TEST(markFile, aMarkWrittenIsTakenOnce) {
    TempFolder folder;
    EXPECT_TRUE(writeMarkIn(folder.path(), someMark));
    EXPECT_EQ(readFile(folder.at("_chrono")), "1797906883182");
    int64_t mark = 0;
    EXPECT_TRUE(takeMarkIn(folder.path(), mark));
    EXPECT_EQ(mark, someMark);
    EXPECT_FALSE(pathExists(folder.at("_chrono")));
    EXPECT_FALSE(takeMarkIn(folder.path(), mark));
}

TEST(markFile, aStartReplacesAnEarlierMarkWhole) {
    TempFolder folder;
    // The old text is longer than the new one; overwriting without cutting would leave
    // 423456789012345678.
    folder.write("_chrono", "123456789012345678");
    writeMarkIn(folder.path(), 42);
    EXPECT_EQ(readFile(folder.at("_chrono")), "42");
}

TEST(markFile, aFileWithoutAMarkIsDeletedAndTellsNoStart) {
    for (std::string content : {"", "garbage", "12 34", "\n1797906883182", "1797906883182x"}) {
        TempFolder folder;
        folder.write("_chrono", content);
        int64_t mark = 0;
        EXPECT_FALSE(takeMarkIn(folder.path(), mark)) << content;
        EXPECT_FALSE(pathExists(folder.at("_chrono"))) << content;
    }
}

TEST(markFile, linesAfterTheMarkDoNotCount) {
    TempFolder folder;
    folder.write("_chrono", "1500\nanything\n");
    int64_t mark = 0;
    EXPECT_TRUE(takeMarkIn(folder.path(), mark));
    EXPECT_EQ(mark, 1500);
}

TEST(markFile, aFolderOrALinkNamedLikeTheTimeFileIsLeftAlone) {
    TempFolder folder;
    folder.write("folder/_chrono/inside", "kept");
    folder.write("target", "kept");
    folder.makeFolder("link");
    symlink(folder.at("target").c_str(), folder.at("link/_chrono").c_str());
    int64_t mark = 0;
    writeMarkIn(folder.at("folder"), someMark);
    EXPECT_FALSE(takeMarkIn(folder.at("folder"), mark));
    EXPECT_EQ(readFile(folder.at("folder/_chrono/inside")), "kept");
    // Taking has to be tried before writing: the write puts a file of its own where the link was
    // and leaves the link's target alone, so afterwards there would be no link to refuse.
    EXPECT_FALSE(takeMarkIn(folder.at("link"), mark));
    writeMarkIn(folder.at("link"), someMark);
    EXPECT_EQ(readFile(folder.at("target")), "kept");
    EXPECT_EQ(readFile(folder.at("link/_chrono")), "1797906883182");
}
