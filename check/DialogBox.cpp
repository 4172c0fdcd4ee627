#include "DialogBox.h"

#include "Browser.h"
#include "FileUtilities.h"

#include <algorithm>
#include <vector>

dialogBox_t dialogBox;

namespace {

const char replacementCharacter[] = "\xEF\xBF\xBD";
const char ellipsis[] = "\xE2\x80\xA6";

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The text as valid UTF-8 that holds no zero byte.
std::string makeValidText(const std::string& text) {
    std::string shown;
    for (char byte : repairUtf8(text)) {
        if (byte == '\0')
            shown += replacementCharacter;
        else
            shown += byte;
    }
    return shown;
}

// Appends one paragraph (a text without line ends) in lines of at most
// dialogLineLength characters: broken at a blank, the last one within the line,
// which the line feed takes the place of, or else before the character that would
// not fit.
void wrapParagraph(const std::string& paragraph, std::vector<std::string>& lines) {
    std::string line;
    size_t characters = 0;
    for (size_t at = 0; at < paragraph.size(); ++at) {
        if (paragraph[at] == ' ' && characters == dialogLineLength) {
            lines.push_back(line);
            line.clear();
            characters = 0;
            continue;
        }
        if (!isContinuationByte(paragraph[at]) && characters == dialogLineLength) {
            size_t blank = line.rfind(' ');
            std::string rest = blank != std::string::npos ? line.substr(blank + 1) : "";
            lines.push_back(line.substr(0, blank));
            line = rest;
            characters = 0;
            for (char byte : rest)
                characters += isContinuationByte(byte) ? 0 : 1;
        }
        characters += isContinuationByte(paragraph[at]) ? 0 : 1;
        line += paragraph[at];
    }
    lines.push_back(line);
}

// The text's lines as the dialog shows them; a line feed, a carriage return, or
// both, end a line.
std::vector<std::string> wrapToShow(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        wrapParagraph(text.substr(start, end - start), lines);
        if (end == text.size())
            return lines;
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

} // namespace

std::string makeDialogText(const std::string& text, size_t mostLines) {
    std::vector<std::string> lines = wrapToShow(makeValidText(text));
    std::string shown;
    for (size_t k = 0; k < lines.size() && k < mostLines; ++k)
        shown += (k > 0 ? "\n" : "") + lines[k];
    return lines.size() > mostLines ? shown + ellipsis : shown;
}

namespace {

CFStringRef makeString(const std::string& validText) {
    return CFStringCreateWithBytes(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(validText.data()),
        static_cast<CFIndex>(validText.size()), kCFStringEncodingUTF8, false);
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
    CFStringRef pathString = makeString(makeValidText(path));
    CFURLRef url = nullptr;
    if (pathString != nullptr) {
        url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, pathString, kCFURLPOSIXPathStyle,
                                            false);
        CFRelease(pathString);
    }
    replace(iconURL, url);
}

void dialogBox_t::setHeader(std::string text) {
    replace(header, makeString(makeDialogText(text, mostHeaderLines)));
}

void dialogBox_t::setMessage(std::string text) {
    replace(body, makeString(makeDialogText(text, mostMessageLines)));
}

void dialogBox_t::setButtonLeft(std::string text) {
    replace(buttonLeft, makeString(makeValidText(text)));
}

void dialogBox_t::setButtonRight(std::string text) {
    replace(buttonRight, makeString(makeValidText(text)));
}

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
