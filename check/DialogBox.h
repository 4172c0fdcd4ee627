// The notification dialog of the first-build offer, and the browser.
#pragma once

#include "CoreFoundation.h"
#include "Release.h"

#include <string>

// The most of one text that a dialog shows, in bytes.
constexpr size_t largestDialogText = 4096;

// A text as the dialog shows it: a stray byte, and a zero byte that would end the
// text there, as U+FFFD; a text longer than largestDialogText cut at a character,
// with "…" where it was cut. The build log keeps the text as it was.
std::string makeDialogText(const std::string& text);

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
