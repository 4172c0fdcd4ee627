// How zenity reads the text of its dialog: GLib's g_strcompress first undoes the C
// escapes in it, then Pango reads what is left as markup. The cases read our
// arguments with those very libraries, loaded as the case runs.
#pragma once

#include <string>
#include <vector>

// One attribute that the markup set: its Pango kind, where it starts and ends in
// the drawn text (bytes), and its value where it is a number (a weight).
struct markupSpan_t {
    int kind = 0;
    unsigned start = 0, end = 0;
    int value = 0;
};

inline bool operator==(const markupSpan_t& a, const markupSpan_t& b) {
    return a.kind == b.kind && a.start == b.start && a.end == b.end && a.value == b.value;
}

struct zenityReading_t {
    bool readable = false; // Pango took the markup; else zenity draws no text of ours
    std::string drawn;     // the characters drawn
    std::vector<markupSpan_t> spans;
    std::string error; // Pango's, when it refused the markup
};

// False, with the reason, when GLib or Pango is not on this machine.
bool zenityCanBeRead(std::string& reason);

// A case that reads as zenity does skips where it cannot, and fails on a build server.
#define SKIP_UNLESS_ZENITY_CAN_BE_READ()                                                           \
    do {                                                                                           \
        std::string reason;                                                                        \
        if (!zenityCanBeRead(reason)) {                                                            \
            if (onABuildServer())                                                                  \
                GTEST_FAIL() << reason;                                                            \
            GTEST_SKIP() << reason;                                                                \
        }                                                                                          \
    } while (false)

// The text as zenity draws it, from the argument's value (what follows "--text=").
zenityReading_t readAsZenity(const std::string& text);

// The span of bold that zenity draws the header in, at the start of the text.
markupSpan_t boldHeaderSpan(const std::string& header);

// Pango's kind of a weight attribute, and the weight of bold.
constexpr int markupWeight = 4;
constexpr int boldWeight = 700;
