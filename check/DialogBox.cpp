#include "DialogBox.h"

#include "Browser.h"
#include "FileUtilities.h"

dialogBox_t dialogBox;

namespace {

const char replacementCharacter[] = "\xEF\xBF\xBD";
const char ellipsis[] = "\xE2\x80\xA6";

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The text cut at a character boundary to at most largestDialogText bytes, with
// "…" where it was cut.
std::string cutToShow(std::string text) {
    if (text.size() <= largestDialogText)
        return text;
    size_t end = largestDialogText;
    while (end > 0 && isContinuationByte(text[end]))
        --end;
    text.resize(end);
    return text + ellipsis;
}

} // namespace

std::string makeDialogText(const std::string& text) {
    std::string shown;
    for (char byte : repairUtf8(text)) {
        if (byte == '\0')
            shown += replacementCharacter;
        else
            shown += byte;
    }
    return cutToShow(shown);
}

namespace {

CFStringRef makeString(const std::string& text) {
    std::string valid = makeDialogText(text);
    return CFStringCreateWithBytes(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(valid.data()),
        static_cast<CFIndex>(valid.size()), kCFStringEncodingUTF8, false);
}

template <typename reference_t> void replace(reference_t& field, reference_t value) {
    if (field != nullptr)
        CFRelease(field);
    field = value;
}

} // namespace

dialogBox_t::~dialogBox_t() {
    replace(iconURL, CFURLRef(nullptr));
    replace(header, CFStringRef(nullptr));
    replace(body, CFStringRef(nullptr));
    replace(buttonLeft, CFStringRef(nullptr));
    replace(buttonRight, CFStringRef(nullptr));
}

void dialogBox_t::setSeconds(double value) { seconds = value; }

void dialogBox_t::setIconFileName(std::string path) {
    CFStringRef pathString = makeString(path);
    CFURLRef url = nullptr;
    if (pathString != nullptr) {
        url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, pathString, kCFURLPOSIXPathStyle,
                                            false);
        CFRelease(pathString);
    }
    replace(iconURL, url);
}

void dialogBox_t::setHeader(std::string text) { replace(header, makeString(text)); }

void dialogBox_t::setMessage(std::string text) { replace(body, makeString(text)); }

void dialogBox_t::setButtonLeft(std::string text) { replace(buttonLeft, makeString(text)); }

void dialogBox_t::setButtonRight(std::string text) { replace(buttonRight, makeString(text)); }

unsigned dialogBox_t::messageAlert(displayAlert_f display) {
    CFOptionFlags response = kCFUserNotificationDefaultResponse;
    SInt32 status = display(seconds, kCFUserNotificationPlainAlertLevel, iconURL, nullptr, nullptr,
                            header, body, buttonRight, buttonLeft, nullptr, &response);
    if (status != 0)
        return 1;
    return response == kCFUserNotificationAlternateResponse ? 1 : 0;
}

int openSafari(std::string url) {
    runShellCommand(getBrowserCommand(shellQuote(url)));
    return 0;
}

void offerNewRelease(const release_t& releaseNew, const release_t& releaseProject,
                     const std::string& downloadPage) {
    dialogBox.setHeader(releaseNew.text);
    std::string stringMessage = releaseNew.message + "\n\n" + releaseProject.text;
    dialogBox.setMessage(stringMessage);
    dialogBox.setButtonLeft("Ignore");
    dialogBox.setButtonRight("Go to Download");
    dialogBox.setSeconds(5);
    if (dialogBox.messageAlert() == 0)
        openSafari(downloadPage);
}
