// The notification dialog of the first-build offer, and the browser.
#pragma once

#include "CoreFoundation.h"
#include "Release.h"

#include <string>

// The dialog shows its header and its message in lines of at most dialogLineLength
// columns (a Latin letter takes one, a wide character more: what it shows), and at
// most so many lines of each: with its buttons it fits any screen of 800 × 600,
// whatever the web site sends.
constexpr size_t dialogLineLength = 36;
constexpr size_t mostHeaderLines = 3;
constexpr size_t mostMessageLines = 16;

// The most of one line in bytes, combining marks (which take no column) included:
// as many as a line of four-byte characters.
constexpr size_t mostLineBytes = dialogLineLength * 4;

// The most of one text that a dialog shows, in bytes: its longest lines and their
// line feeds, and the "…" of a cut.
constexpr size_t largestDialogText = 4096;
static_assert(mostMessageLines * (mostLineBytes + 1) + 3 <= largestDialogText);

// A text as the dialog shows it: a stray byte, and a zero byte that would end the
// text there, as U+FFFD; its lines (a line feed, a carriage return or both end
// one) broken at the last blank within dialogLineLength columns, or inside a
// longer word; at most mostLines of them, the last of a longer text ending with
// "…". The build log keeps the text as it was.
std::string makeDialogText(const std::string& text, size_t mostLines);

// The display call; the tests hand messageAlert one of their own.
using displayAlert_f = SInt32 (*)(CFTimeInterval, CFOptionFlags, CFURLRef, CFURLRef, CFURLRef,
                                  CFStringRef, CFStringRef, CFStringRef, CFStringRef, CFStringRef,
                                  CFOptionFlags*);

// A two-button dialog. It owns the objects its setters make; a setter releases the
// one it replaces.
struct dialogBox_t {
    double seconds = 0;
    CFURLRef iconURL = nullptr;
    CFStringRef header = nullptr;
    CFStringRef body = nullptr;
    CFStringRef buttonLeft = nullptr;  // the alternate button
    CFStringRef buttonRight = nullptr; // the default button

    dialogBox_t() = default;
    ~dialogBox_t();
    dialogBox_t(const dialogBox_t&) = delete;
    dialogBox_t& operator=(const dialogBox_t&) = delete;

    void setSeconds(double seconds);
    // The picture of the dialog, a POSIX path; whether the file exists is not tested.
    void setIconFileName(std::string path);
    void setHeader(std::string text);
    void setMessage(std::string text);
    void setButtonLeft(std::string text);
    void setButtonRight(std::string text);

    // Shows the dialog until it closes or its time runs out. Gives 1 for the left
    // button, and also when the dialog cannot be shown at all; 0 for any other answer.
    unsigned messageAlert(displayAlert_f display = CFUserNotificationDisplayAlert);
};

extern dialogBox_t dialogBox;

// Shows the address in the user's browser. Gives 0 in every case.
int openSafari(std::string url);

// The first-build offer of a newer release: a dialog of at most 5 seconds whose
// default button, "Go to Download", opens the download page.
void offerNewRelease(const release_t& releaseNew, const release_t& releaseProject,
                     const std::string& downloadPage);
