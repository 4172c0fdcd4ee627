#include "DialogBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::string times(int count, const std::string& text) {
    std::string repeated;
    for (int k = 0; k < count; ++k)
        repeated += text;
    return repeated;
}

// A null reference and a failed conversion give different marks, so an expected "<null>" cannot be
// met by an empty string or by a text that did not fit the buffer.
std::string textOf(CFStringRef string) {
    if (string == nullptr)
        return "<null>";
    char buffer[4096];
    return CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer
                                                                                    : "<?>";
}

std::string pathOf(CFURLRef url) {
    if (url == nullptr)
        return "<null>";
    UInt8 buffer[4096];
    return CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)
               ? reinterpret_cast<char*>(buffer)
               : "<?>";
}

// What the display call was given, and what it answers.
struct displayCall_t {
    int calls = 0;
    // The record starts with a timeout and flags that no case expects, so a display call that was
    // never made cannot pass for a right one.
    CFTimeInterval timeout = -1;
    CFOptionFlags flags = 99;
    std::string icon, sound, localisation, header, message, defaultButton, alternateButton,
        otherButton;
    bool responseGiven = false;
    // `status` and `response` run the other way: the case sets them before the call, and
    // recordDisplay only reads them.
    SInt32 status = 0;
    CFOptionFlags response = 0;
} display;

// Has the parameters of CFUserNotificationDisplayAlert, in the same order. The references are
// turned into strings during the call, so the record does not depend on how long messageAlert
// keeps them.
SInt32 recordDisplay(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef icon, CFURLRef sound,
                     CFURLRef localisation, CFStringRef header, CFStringRef message,
                     CFStringRef defaultButton, CFStringRef alternateButton,
                     CFStringRef otherButton, CFOptionFlags* response) {
    display.calls++;
    display.timeout = timeout;
    display.flags = flags;
    display.icon = pathOf(icon);
    display.sound = pathOf(sound);
    display.localisation = pathOf(localisation);
    display.header = textOf(header);
    display.message = textOf(message);
    display.defaultButton = textOf(defaultButton);
    display.alternateButton = textOf(alternateButton);
    display.otherButton = textOf(otherButton);
    display.responseGiven = response != nullptr;
    // On an error status the caller's variable stays untouched, so messageAlert has to decide by
    // the status alone.
    if (response != nullptr && display.status == 0)
        *response = display.response;
    return display.status;
}

} // namespace

TEST(messageAlert, handsTheElevenArgumentsToTheDisplayCall) {
    display = {};
    dialogBox_t dialog;
    dialog.setSeconds(5);
    dialog.setIconFileName("/Users/name/Blink/Utilities/TemplateIcon.icns");
    dialog.setHeader("A new release 4.2.0 is available");
    dialog.setMessage(
        "Dec 01, 2026 release 4.2.0 \xE2\x80\xA2 Notes\n\nProject uses release 4.1.0");
    dialog.setButtonLeft("Ignore");
    dialog.setButtonRight("Go to Download");
    dialog.messageAlert(recordDisplay);
    EXPECT_EQ(display.calls, 1);
    EXPECT_EQ(display.timeout, 5);
    EXPECT_EQ(display.flags, 3u);
    EXPECT_EQ(display.icon, "/Users/name/Blink/Utilities/TemplateIcon.icns");
    EXPECT_EQ(display.sound, "<null>");
    EXPECT_EQ(display.localisation, "<null>");
    EXPECT_EQ(display.header, "A new release 4.2.0 is available");
    EXPECT_EQ(display.message,
              "Dec 01, 2026 release 4.2.0 \xE2\x80\xA2 Notes\n\nProject uses release 4.1.0");
    // The right button travels as the default button, whose response is 0, and the left one as the
    // alternate button, whose response is 1.
    EXPECT_EQ(display.defaultButton, "Go to Download");
    EXPECT_EQ(display.alternateButton, "Ignore");
    EXPECT_EQ(display.otherButton, "<null>");
    EXPECT_TRUE(display.responseGiven);
}

// The header shows in three lines at most, the message in sixteen.
TEST(messageAlert, theHeaderAndTheMessageShowTheirOwnNumbersOfLines) {
    const std::string line(36, 'h'), ellipsis = "\xE2\x80\xA6";
    // Joins copies with line feeds between them and none at the end: lines(3) is 3 * 36 + 2 = 110
    // bytes, and the ellipsis follows the last character directly.
    auto lines = [&](int count) {
        std::string text;
        for (int k = 0; k < count; ++k)
            text += (k > 0 ? "\n" : "") + line;
        return text;
    };
    display = {};
    dialogBox_t dialog;
    dialog.setHeader(times(5, line));
    dialog.setMessage(times(20, line));
    dialog.messageAlert(recordDisplay);
    EXPECT_EQ(display.header, lines(3) + ellipsis);
    EXPECT_EQ(display.message, lines(16) + ellipsis);
}

TEST(messageAlert, aStrayByteShowsAsAReplacementAndTheRestStays) {
    display = {};
    dialogBox_t dialog;
    // FF occurs nowhere in valid UTF-8, so it must be replaced before the text can pass as UTF-8.
    dialog.setHeader("A new release 4.2\xFF is available");
    // A date of fewer than 12 bytes: its cut takes the first two bytes of the bullet.
    dialog.setMessage(
        "Dec 1 2\xE2\x80 release 4.2.0 \xE2\x80\xA2 Notes\n\nProject uses release 4.1.0");
    dialog.setButtonLeft("Ignore");
    dialog.messageAlert(recordDisplay);
    EXPECT_EQ(display.header, "A new release 4.2\xEF\xBF\xBD is available");
    // One replacement stands for each stray byte, not for each broken sequence: E2 80 before a
    // blank gives two, while the complete E2 80 A2 later in the text stays a bullet.
    EXPECT_EQ(display.message, "Dec 1 2\xEF\xBF\xBD\xEF\xBF\xBD release 4.2.0 \xE2\x80\xA2 "
                               "Notes\n\nProject uses release 4.1.0");
    EXPECT_EQ(display.alternateButton, "Ignore");
}

// The dialog shows a text in lines of at most 36 characters, broken at the last
// blank of a line or inside a longer word, and at most so many lines of it, so that
// it fits any screen with its buttons; a zero byte shows as a replacement.
TEST(makeDialogText, aZeroByteShowsAsAReplacementAndLinesAreBrokenAndCut) {
    const std::string mark = "\xEF\xBF\xBD", ellipsis = "\xE2\x80\xA6";
    const std::string ideograph = "\xE9\xBE\x98", threeEmDash = "\xE2\xB8\xBB",
                      bismillah = "\xEF\xB7\xBD";
    const std::string euro = "\xE2\x82\xAC";
    const std::string full(36, 'x');
    std::string euros;
    for (int k = 0; k < 40; ++k)
        euros += euro;
    std::string euroLine;
    for (int k = 0; k < 36; ++k)
        euroLine += euro;
    struct {
        std::string text;
        size_t lines;
        std::string expected;
    } cases[] = {
        {std::string("4.2\0.0", 6), 3, "4.2" + mark + ".0"},
        {std::string("\0\0", 2), 3, mark + mark},
        {"", 3, ""},
        {full, 3, full},
        {full + "y", 3, full + "\ny"},
        {full + " y", 3, full + "\ny"},
        {"A new release 4.2.0 is available and ready now", 3,
         "A new release 4.2.0 is available and\nready now"},
        {"ab " + full + "y", 3, "ab\n" + full + "\ny"},
        // characters, not bytes, fill a line; a stray byte is one replacement
        {euros, 3, euroLine + "\n" + euro + euro + euro + euro},
        {"ab " + euros, 3, "ab\n" + euroLine + "\n" + euro + euro + euro + euro},
        // a wide character takes the columns it shows: an ideograph two, a three-em
        // dash four, the bismillah ligature eight
        {times(40, ideograph), 3,
         times(18, ideograph) + "\n" + times(18, ideograph) + "\n" + times(4, ideograph)},
        {"a " + times(20, threeEmDash), 4,
         "a\n" + times(9, threeEmDash) + "\n" + times(9, threeEmDash) + "\n" +
             times(2, threeEmDash)},
        {"ab " + times(5, bismillah), 3, "ab\n" + times(4, bismillah) + "\n" + bismillah},
        {std::string(35, 'x') + ideograph, 3, std::string(35, 'x') + "\n" + ideograph},
        // a Hangul syllable and a fullwidth letter are as wide as an ideograph
        {times(20, "\xEA\xB0\x80"), 3, times(18, "\xEA\xB0\x80") + "\n" + times(2, "\xEA\xB0\x80")},
        {times(20, "\xEF\xBC\xB7"), 3, times(18, "\xEF\xBC\xB7") + "\n" + times(2, "\xEF\xBC\xB7")},
        // as wide as Unicode's data has them: an emoji shown as a picture two columns,
        // a letter of a script the fonts may lack (Thai) two, a combining mark none
        {times(20, "\xE2\x8C\x9A"), 3, times(18, "\xE2\x8C\x9A") + "\n" + times(2, "\xE2\x8C\x9A")},
        {times(20, "\xE0\xB8\xB3"), 3, times(18, "\xE0\xB8\xB3") + "\n" + times(2, "\xE0\xB8\xB3")},
        {times(36, "e\xCC\x81"), 3, times(36, "e\xCC\x81")},
        // a line holds no more bytes than a line of four-byte characters
        {"e" + times(240, "\xCC\x81"), 16,
         "e" + times(71, "\xCC\x81") + "\n" + times(72, "\xCC\x81") + "\n" + times(72, "\xCC\x81") +
             "\n" + times(25, "\xCC\x81")},
        {std::string(35, 'x') + "\xFF" + "y", 3, std::string(35, 'x') + mark + "\ny"},
        // line ends are kept as line feeds, each counting as a line
        {"a\nb\r\nc\rd", 4, "a\nb\nc\nd"},
        {"a\n\nb", 2, "a\n" + ellipsis},
        {"a\nb\nc", 2, "a\nb" + ellipsis},
        {std::string(36 * 20, 'n'), 16,
         [&] {
             std::string lines;
             for (int k = 0; k < 16; ++k)
                 lines += (k > 0 ? "\n" : "") + std::string(36, 'n');
             return lines + ellipsis;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeDialogText(c.text, c.lines), c.expected) << c.text.substr(0, 60);
    std::string note(240 * 1000, 'n');
    EXPECT_EQ(makeDialogText(note, mostMessageLines).size(),
              mostMessageLines * 37 - 1 + ellipsis.size());
}

TEST(messageAlert, mapsTheResponseAndADisplayError) {
    struct {
        SInt32 status;
        CFOptionFlags response;
        // Only the alternate button gives 1 when the dialog was shown; responses 0, 2 and 3 give
        // 0. A display that failed also gives 1, whatever response was prepared, as if the left
        // button had been pressed.
        unsigned expected;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 0}, {0, 3, 0}, {-1, 0, 1}, {-1, 3, 1}};
    for (const auto& c : cases) {
        // The reset has to come before the two assignments, as it would wipe them.
        display = {};
        display.status = c.status;
        display.response = c.response;
        dialogBox_t dialog;
        EXPECT_EQ(dialog.messageAlert(recordDisplay), c.expected) << c.status << "/" << c.response;
    }
}

TEST(dialogBox_t, aFreshRecordPassesEmptyReferences) {
    display = {};
    dialogBox_t dialog;
    EXPECT_EQ(dialog.seconds, 0);
    dialog.setHeader("only the header");
    dialog.setHeader("the header replaced");
    dialog.messageAlert(recordDisplay);
    // The system call takes a timeout of 0 as no time limit.
    EXPECT_EQ(display.timeout, 0);
    EXPECT_EQ(display.header, "the header replaced");
    // Fields that were never set must arrive as null references, not as empty strings; textOf and
    // pathOf keep the two apart.
    EXPECT_EQ(display.icon + display.message + display.defaultButton + display.alternateButton,
              "<null><null><null><null>");
}

namespace {

// Stand-in programs first on PATH that record their arguments, one per line.
class browser : public ::testing::Test {
  protected:
    TempFolder folder;
    // Read while the fixture is constructed, before SetUp changes the variable. PATH must be set,
    // because a string cannot be built from a null pointer.
    std::string savedPath = getenv("PATH");
    void SetUp() override {
        // printf repeats its format for each argument, so the record holds the argument count on
        // its first line and then the arguments.
        writeScript(folder.at("bin/xdg-open"),
                    "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + folder.at("opened") + "\"\n");
        // The folder goes in front and the old value stays behind it, so the shell and other tools
        // are still found.
        setenv("PATH", (folder.at("bin") + ":" + savedPath).c_str(), 1);
    }
    // The environment belongs to the whole process; without this, later cases would still search
    // the folder of this one.
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }
    // The browser is left to run on its own: its record comes a moment later.
    std::string waitForRecord() { return readWhenWritten(folder.at("opened"), 5000); }
};

} // namespace

TEST_F(browser, openSafariHandsTheAddressOverAsOneOperand) {
    SKIP_WHERE_THE_DESKTOP_IS_REAL();
    // The blank, semicolon, $(id), backquotes and single quote would be split or acted on if the
    // address passed through a shell unquoted. A count of 1 and the unchanged text show that it
    // did not.
    std::string address = "https://kit.test/download?a=1&b=two words;$(id)`id`'";
    EXPECT_EQ(openSafari(address), 0);
    EXPECT_EQ(waitForRecord(), "1\n" + address + "\n");
}
