#include "main.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class environment : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"PROJECT_FILE_PATH", "PROJECT_NAME", "PROJECT", "USER_LIBRARY_DIR"})
            unsetenv(name);
    }
};

} // namespace

TEST_F(environment, projectPathsAreCutFromTheProjectFile) {
    struct {
        const char* value;
        std::string file, path, user;
    } cases[] = {
        {"/Users/name/Documents/Blink/Blink.xcodeproj", "/Users/name/Documents/Blink/Blink.xcodeproj",
         "/Users/name/Documents/Blink/Blink", "/Users/name"},
        {" \"/Users/name/Blink.xcodeproj\"\n", "/Users/name/Blink.xcodeproj", "/Users/name/Blink",
         "/Users/name"},
        {"/Users/name", "/Users/name", "/Users/name", "/Users/name"},
        {"/Volumes", "/Volumes", "/Volumes", ""},
        {"Blink.xcodeproj", "Blink.xcodeproj", "Blink", "Blink.xcodeproj"},
        {"name/Blink", "name/Blink", "name/Blink", "name"},
        {"/Users/name/kit.old/Blink", "/Users/name/kit.old/Blink", "/Users/name/kit",
         "/Users/name"},
        {"/Users/na.me/x/y/z", "/Users/na.me/x/y/z", "/Users/na", "/Users/na.me"},
        {"", "", "", ""},
        {"/", "/", "/", ""},
    };
    for (const auto& c : cases) {
        setenv("PROJECT_FILE_PATH", c.value, 1);
        std::string file, path, name, user;
        EXPECT_TRUE(getProjectFilePathName(file, path, name, user)) << c.value;
        EXPECT_EQ(file, c.file) << c.value;
        EXPECT_EQ(path, c.path) << c.value;
        EXPECT_EQ(user, c.user) << c.value;
    }
}

TEST_F(environment, withoutAProjectFileAllFourAreEmpty) {
    setenv("PROJECT_NAME", "Blink", 1);
    std::string file = "x", path = "x", name = "x", user = "x";
    EXPECT_FALSE(getProjectFilePathName(file, path, name, user));
    EXPECT_EQ(file + path + name + user, "");
}

TEST_F(environment, theProjectNameComesFromProjectNameOrElseProject) {
    setenv("PROJECT_FILE_PATH", "/Users/name/Blink.xcodeproj", 1);
    std::string file, path, name, user;
    setenv("PROJECT", "FromProject", 1);
    getProjectFilePathName(file, path, name, user);
    EXPECT_EQ(name, "FromProject");
    setenv("PROJECT_NAME", " Taken \"as is\" ", 1);
    getProjectFilePathName(file, path, name, user);
    EXPECT_EQ(name, " Taken \"as is\" ");
    setenv("PROJECT_NAME", "", 1);
    getProjectFilePathName(file, path, name, user);
    EXPECT_EQ(name, "");
    unsetenv("PROJECT_NAME");
    unsetenv("PROJECT");
    EXPECT_TRUE(getProjectFilePathName(file, path, name, user));
    EXPECT_EQ(name, "");
}

TEST_F(environment, theLibraryFolderIsCleaned) {
    std::string library = "start";
    EXPECT_FALSE(getLibraryPath(library));
    EXPECT_EQ(library, "");
    setenv("USER_LIBRARY_DIR", " \"/Users/name/Library\"\n", 1);
    EXPECT_TRUE(getLibraryPath(library));
    EXPECT_EQ(library, "/Users/name/Library");
}

TEST(formatXcodeRelease, writesThreeIntegers) {
    struct {
        int32_t number;
        std::string expected;
    } cases[] = {{730, "7.3.0"}, {800, "8.0.0"}, {1000, "10.0.0"}, {0, "0.0.0"},
                 {7, "0.0.7"},   {799, "7.9.9"}, {-805, "-8.0.-5"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatXcodeRelease(c.number), c.expected);
}
