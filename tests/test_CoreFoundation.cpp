// Our stand-in for CoreFoundation on systems without it: the objects, and the
// alert shown through zenity.
#include "CoreFoundation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

CFStringRef makeString(const std::string& text) {
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                   static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// A stand-in zenity first on PATH, a display, and the dialog's texts.
class alert : public ::testing::Test {
  protected:
    TempFolder folder;
    std::string savedPath = getenv("PATH");
    CFStringRef header = makeString("A new release 4.2.0 is available");
    CFStringRef message = makeString("Line one\n\n<b>Project</b> uses 'release' \"4.1.0\" $HOME");
    CFStringRef go = makeString("Go to Download");
    CFStringRef ignore = makeString("Ignore");
    CFURLRef icon = nullptr;

    void SetUp() override {
        writeScript(folder.at("bin/zenity"),
                    "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + folder.at("arguments") +
                        "\"\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1)\n"
                        "printf '%s\\n' \"$streams\" > \"" +
                        folder.at("streams") + "\"\necho noise\nexit ${ZENITY_EXIT:-0}\n");
        setenv("PATH", (folder.at("bin") + ":" + savedPath).c_str(), 1);
        setenv("DISPLAY", ":99", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("ZENITY_EXIT");
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("DISPLAY");
        for (CFTypeRef object : {CFTypeRef(header), CFTypeRef(message), CFTypeRef(go),
                                 CFTypeRef(ignore), CFTypeRef(icon)})
            if (object != nullptr)
                CFRelease(object);
    }
    SInt32 show(CFTimeInterval timeout, CFOptionFlags& response) {
        return CFUserNotificationDisplayAlert(timeout, kCFUserNotificationPlainAlertLevel, icon,
                                              nullptr, nullptr, header, message, go, ignore,
                                              nullptr, &response);
    }
    std::vector<std::string> arguments() { return splitAtZeros(readFile(folder.at("arguments"))); }
};

} // namespace

TEST(CFString, holdsACopyOfValidUtf8Only) {
    CFStringRef text = makeString("Go \xE2\x80\xA2 \xF0\x9F\x9A\x80");
    char buffer[64];
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_EQ(std::string(buffer), "Go \xE2\x80\xA2 \xF0\x9F\x9A\x80");
    EXPECT_FALSE(CFStringGetCString(text, buffer, 5, kCFStringEncodingUTF8));
    CFURLRef url =
        CFURLCreateWithFileSystemPath(kCFAllocatorDefault, text, kCFURLPOSIXPathStyle, false);
    UInt8 path[64];
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, path, sizeof path));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), "Go \xE2\x80\xA2 \xF0\x9F\x9A\x80");
    CFRelease(url);
    CFRelease(text);
    for (std::string invalid : {"\xE2\x80", "\xC3", "\x80", "a\xFF"})
        EXPECT_EQ(makeString(invalid), nullptr) << invalid;
}

TEST_F(alert, zenityGetsEveryTextAsOneArgument) {
    CFOptionFlags response = 99;
    EXPECT_EQ(show(5, response), 0);
    EXPECT_EQ(arguments(),
              (std::vector<std::string>{
                  "--question", "--no-markup", "--title=A new release 4.2.0 is available",
                  "--text=Line one\n\n<b>Project</b> uses 'release' \"4.1.0\" $HOME",
                  "--ok-label=Go to Download", "--cancel-label=Ignore", "--timeout=5"}));
    EXPECT_EQ(readFile(folder.at("streams")), "/dev/null\n/dev/null\n");
}

TEST_F(alert, theTimeOutIsInWholeSecondsAndAnExistingIconIsShown) {
    folder.write("Template Icon.icns", "icns");
    CFStringRef path = makeString(folder.at("Template Icon.icns"));
    icon = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
    CFRelease(path);
    CFOptionFlags response;
    show(2.5, response);
    std::vector<std::string> words = arguments();
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(words[6], "--timeout=3");
    EXPECT_EQ(words[7], "--window-icon=" + folder.at("Template Icon.icns"));
    show(0, response);
    EXPECT_EQ(arguments().size(), 7u);
    EXPECT_EQ(arguments()[6], "--window-icon=" + folder.at("Template Icon.icns"));
}

TEST_F(alert, aMissingIconIsLeftOut) {
    CFStringRef path = makeString(folder.at("missing.icns"));
    icon = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
    CFRelease(path);
    CFOptionFlags response;
    show(5, response);
    EXPECT_EQ(arguments().size(), 7u);
}

TEST_F(alert, zenitysExitStatusGivesTheResponse) {
    struct {
        const char* exit;
        SInt32 status;
        CFOptionFlags response;
    } cases[] = {{"0", 0, 0}, {"1", 0, 1}, {"5", 0, 3}, {"2", -1, 99}, {"-1", -1, 99}};
    for (const auto& c : cases) {
        setenv("ZENITY_EXIT", c.exit, 1);
        CFOptionFlags response = 99;
        EXPECT_EQ(show(5, response), c.status) << c.exit;
        EXPECT_EQ(response, c.response) << c.exit;
    }
}

TEST_F(alert, withoutADisplayOrZenityNothingIsShown) {
    CFOptionFlags response = 99;
    unsetenv("DISPLAY");
    EXPECT_EQ(show(5, response), -1);
    setenv("DISPLAY", "", 1);
    EXPECT_EQ(show(5, response), -1);
    EXPECT_FALSE(pathExists(folder.at("arguments")));
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_EQ(show(5, response), 0);
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":99", 1);
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(show(5, response), -1);
    EXPECT_EQ(response, 0u);
}

TEST_F(alert, aDialogThatOverstaysItsTimeIsEnded) {
    writeScript(folder.at("bin/zenity"), "#!/bin/sh\nexec sleep 30\n");
    CFOptionFlags response = 99;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(show(0.5, response), -1);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 4);
    EXPECT_EQ(response, 99u);
}
