// Our stand-in for the CoreFoundation calls of the first-build dialog, on systems
// that lack them. String and URL objects hold their bytes; the alert is zenity's
// question dialog.
#include "CoreFoundation.h"

#include "AlertProblem.h"
#include "DialogProgram.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

const CFAllocatorRef kCFAllocatorDefault = nullptr;

namespace {

// Every object of this layer, whatever reference type it is handed out as.
struct cfObject_t {
    std::string bytes;
};

const cfObject_t* asObject(const void* reference) {
    return static_cast<const cfObject_t*>(reference);
}

std::string bytesOf(const void* reference) { return reference ? asObject(reference)->bytes : ""; }

bool copyOut(const std::string& bytes, char* buffer, CFIndex size) {
    if (buffer == nullptr || size <= 0 || bytes.size() >= static_cast<size_t>(size))
        return false;
    memcpy(buffer, bytes.c_str(), bytes.size() + 1);
    return true;
}

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = text[i];
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

// The text as zenity shows it literally. zenity undoes C escapes in its text
// ("\046" gives "&") before it reads the text's markup: each backslash is escaped
// for the first, the markup's own characters for the second.
std::string escapeForZenityText(const std::string& text) {
    std::string escaped;
    for (char byte : text) {
        switch (byte) {
        case '\\': escaped += "\\\\"; break;
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += byte;
        }
    }
    return escaped;
}

bool hasDisplay() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// True when the bytes begin an Apple icon file of the size given: "icns", then the
// file's length as four bytes, most significant first.
bool isAppleIconHeader(const unsigned char header[8], off_t size) {
    uint32_t length = uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 |
                      uint32_t(header[6]) << 8 | uint32_t(header[7]);
    return memcmp(header, "icns", 4) == 0 && off_t(length) == size;
}

// An icon is read by the dialog program, whose image loader takes any format it
// knows from the bytes, whatever the name (an SVG that draws a huge image keeps it
// busy past the dialog's time): only an Apple icon file of at most 16 MiB is handed
// over. A FIFO would block it, a device or a huge file would flood it.
bool isIconFile(const std::string& path) {
    const off_t largestIcon = 16 * 1024 * 1024;
    int descriptor =
        path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status;
    unsigned char header[8];
    bool icon = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
                status.st_size <= largestIcon && pread(descriptor, header, 8, 0) == 8 &&
                isAppleIconHeader(header, status.st_size);
    close(descriptor);
    return icon;
}

std::vector<std::string> zenityArguments(CFTimeInterval timeout, CFURLRef iconURL,
                                         CFStringRef header, CFStringRef message,
                                         CFStringRef defaultButton, CFStringRef alternateButton) {
    // The header leads the text too, as the alert shows it: not every desktop draws
    // the title bar.
    std::vector<std::string> arguments = {
        "zenity",
        "--question",
        "--title=" + bytesOf(header),
        "--text=<b>" + escapeForZenityText(bytesOf(header)) + "</b>\n\n" +
            escapeForZenityText(bytesOf(message)),
        "--ok-label=" + bytesOf(defaultButton),
        "--cancel-label=" + bytesOf(alternateButton),
        // A width of its own, and the lines as the texts break them: the dialog's
        // size follows from the texts' bounds, never from a word the label cannot wrap.
        "--width=480",
        "--no-wrap",
    };
    if (timeout > 0)
        arguments.push_back("--timeout=" + std::to_string(static_cast<long>(std::ceil(timeout))));
    std::string icon = bytesOf(iconURL);
    if (isIconFile(icon))
        arguments.push_back("--window-icon=" + icon);
    return arguments;
}

bool isUtf8Locale(const char* name) {
    locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
    if (locale == nullptr)
        return false;
    bool utf8 = strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    freelocale(locale);
    return utf8;
}

// The dialog's texts are UTF-8, and zenity refuses them in any other character
// locale: without a UTF-8 one in the environment, it gets C.UTF-8.
std::vector<std::string> zenityEnvironment() {
    std::vector<std::string> variables;
    bool keepLocale = isUtf8Locale("");
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (keepLocale || strncmp(*variable, "LC_ALL=", 7) != 0)
            variables.push_back(*variable);
    if (!keepLocale)
        variables.push_back("LC_ALL=C.UTF-8");
    return variables;
}

// zenity counts its time-out from its window's drawing, a moment after it starts:
// it has this long beyond the time-out to end itself before it is ended.
const double endingItself = 2.0;

// zenity's exit status as a response; false when the dialog was never shown or
// never ran its course (no display to open, texts refused, zenity broken, or ended
// by us: a display that never answers leaves the window undrawn, and a question
// nobody saw is no question left unanswered).
bool readResponse(const dialogEnd_t& end, CFOptionFlags& response) {
    if (end.timeUp || !end.exited)
        return false;
    switch (end.exitStatus) {
    case 0: response = kCFUserNotificationDefaultResponse; return true;
    case 1:
        response = kCFUserNotificationAlternateResponse;
        return end.complaints.find("cannot open display") == std::string::npos;
    case 5: response = kCFUserNotificationCancelResponse; return true;
    default: return false;
    }
}

} // namespace

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex count,
                                    CFStringEncoding encoding, Boolean) {
    std::string text(reinterpret_cast<const char*>(bytes), count > 0 ? count : 0);
    if (encoding != kCFStringEncodingUTF8 || !isValidUtf8(text))
        return nullptr;
    return reinterpret_cast<CFStringRef>(new cfObject_t{text});
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex size, CFStringEncoding) {
    return string != nullptr && copyOut(bytesOf(string), buffer, size);
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef path, CFURLPathStyle, Boolean) {
    if (path == nullptr)
        return nullptr;
    return reinterpret_cast<CFURLRef>(new cfObject_t{bytesOf(path)});
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex size) {
    return url != nullptr && copyOut(bytesOf(url), reinterpret_cast<char*>(buffer), size);
}

namespace {

std::string alertProblem;

// Why a dialog that ended so was no answer.
std::string describeUnanswered(const dialogEnd_t& end) {
    if (end.timeUp)
        return "zenity did not end within its time, and was ended";
    if (!end.exited)
        return "zenity was ended by a signal";
    if (end.complaints.find("cannot open display") != std::string::npos)
        return "zenity could not open the display";
    return "zenity ended with status " + std::to_string(end.exitStatus);
}

} // namespace

const char* whyTheAlertWasNotShown() { return alertProblem.c_str(); }

SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags, CFURLRef iconURL,
                                      CFURLRef, CFURLRef, CFStringRef header, CFStringRef message,
                                      CFStringRef defaultButton, CFStringRef alternateButton,
                                      CFStringRef, CFOptionFlags* response) {
    alertProblem.clear();
    if (!hasDisplay()) {
        alertProblem = "there is no display (DISPLAY and WAYLAND_DISPLAY are unset or empty)";
        return -1;
    }
    std::vector<std::string> arguments =
        zenityArguments(timeout, iconURL, header, message, defaultButton, alternateButton);
    std::vector<std::string> environment = zenityEnvironment();
    dialogEnd_t end;
    CFOptionFlags answer;
    if (!runDialogProgram(arguments, environment, timeout > 0 ? timeout + endingItself : 0, end)) {
        alertProblem = "zenity could not be started (none on PATH?)";
        return -1;
    }
    if (!readResponse(end, answer)) {
        alertProblem = describeUnanswered(end);
        return -1;
    }
    if (response != nullptr)
        *response = answer;
    return 0;
}

void CFRelease(CFTypeRef object) { delete asObject(object); }
