#include "DialogBox.h"

#include "AlertProblem.h"
#include "Browser.h"
#include "FileUtilities.h"
#include "GlyphWidths.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <vector>

// The display call that messageAlert hands its texts to, to the type: on Apple
// systems the real header's, elsewhere our stand-in's.
static_assert(std::is_same_v<displayAlert_f, decltype(&CFUserNotificationDisplayAlert)>);

dialogBox_t dialogBox;

namespace {

const char replacementCharacter[] = "\xEF\xBF\xBD";
const char ellipsis[] = "\xE2\x80\xA6";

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

// The code point of the well-formed UTF-8 sequence that starts at the byte, and
// the sequence's length.
char32_t decodeAt(const std::string& text, size_t at, size_t& length) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k)
        point = (point << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return point;
}

// How much of a dialog line a character takes, in columns of the width of a Latin
// letter: what it shows, not one each, as Unicode's data has it (GlyphWidths.h);
// and, before that, the glyphs measured wider still with the desktop's fonts: the
// per-ten-thousand sign and the dashes drawn as wide as three letters or four, the
// cuneiform and hieroglyphs, and the ligatures that write a whole phrase.
size_t columnsOf(char32_t point) {
    const glyphWidth_t measured[] = {
        {0x2031, 0x2031, 3}, {0x2E3A, 0x2E3A, 3},   {0x2E3B, 0x2E3B, 4},
        {0xFDF0, 0xFDFF, 8}, {0x12000, 0x1254F, 4}, {0x13000, 0x1345F, 3},
    };
    for (const auto& range : measured)
        if (point >= range.first && point <= range.last)
            return range.columns;
    const glyphWidth_t* end = std::end(glyphWidths);
    const glyphWidth_t* run = std::upper_bound(
        std::begin(glyphWidths), end, point,
        [](char32_t value, const glyphWidth_t& range) { return value < range.first; });
    if (run != std::begin(glyphWidths) && point <= (run - 1)->last)
        return (run - 1)->columns;
    return 2;
}

size_t columnsOf(const std::string& text) {
    size_t columns = 0;
    for (size_t at = 0, length; at < text.size(); at += length)
        columns += columnsOf(decodeAt(text, at, length));
    return columns;
}

// Appends one paragraph (a valid text without line ends) in lines of at most
// dialogLineLength columns: broken at a blank, the last one within the line, which
// the line feed takes the place of, or else before the character that would not fit.
// A character that takes no column (a combining mark) stays with the one before
// it, but a line holds at most mostLineBytes bytes, whatever it shows.
void wrapParagraph(const std::string& paragraph, std::vector<std::string>& lines) {
    std::string line;
    size_t columns = 0;
    for (size_t at = 0, length; at < paragraph.size(); at += length) {
        size_t width = columnsOf(decodeAt(paragraph, at, length));
        if (paragraph[at] == ' ' && columns + width > dialogLineLength) {
            lines.push_back(line);
            line.clear();
            columns = 0;
            continue;
        }
        while ((columns + width > dialogLineLength || line.size() + length > mostLineBytes) &&
               !line.empty()) {
            size_t blank = line.rfind(' ');
            std::string rest = blank != std::string::npos ? line.substr(blank + 1) : "";
            lines.push_back(line.substr(0, blank));
            line = rest;
            columns = columnsOf(rest);
        }
        line.append(paragraph, at, length);
        columns += width;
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

namespace {

void explainTheAnswer(SInt32 status, CFOptionFlags response) {
    if (status != 0) {
        std::string why = whyTheAlertWasNotShown();
        return explainLine(
            "dialog not shown" +
            (why.empty() ? " (the alert's status " + std::to_string(status) + ")" : ": " + why));
    }
    explainLine(response == kCFUserNotificationAlternateResponse ? "dialog answered: Ignore"
                : response == kCFUserNotificationCancelResponse
                    ? "dialog left unanswered for its time, taken as Go to Download"
                    : "dialog answered: Go to Download");
}

} // namespace

unsigned dialogBox_t::messageAlert(displayAlert_f display) {
    CFOptionFlags response = kCFUserNotificationDefaultResponse;
    SInt32 status = display(seconds, kCFUserNotificationPlainAlertLevel, iconURL, nullptr, nullptr,
                            header, body, buttonRight, buttonLeft, nullptr, &response);
    explainTheAnswer(status, response);
    if (status != 0)
        return 1;
    return response == kCFUserNotificationAlternateResponse ? 1 : 0;
}

int openSafari(std::string url) {
    bool started = startProgramAlone({getBrowserOpener(), url});
    explainLine(started ? "download page " + url + " opened with " + getBrowserOpener()
                        : std::string("the download page could not be opened: ") +
                              getBrowserOpener() + " could not be started");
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
    explainLine("dialog offered: " + releaseNew.text);
    if (dialogBox.messageAlert() == 0)
        openSafari(downloadPage);
    else
        explainLine("download page not opened");
}
