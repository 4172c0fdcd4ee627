// The body of the release service's answer.
#include "main.h"

#include <cstdlib>
#include <string>

// Aborts unless readReleaseAnswer returns true and sets the flag exactly when the body holds the
// marker, with one or two spaces before the bullet.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    release_t release;
    // Cleared first, so a body without the marker must leave it false.
    release.flag = false;
    bool found = readReleaseAnswer(body, release);
    bool marked = body.find("korvane \xE2\x80\xA2") != std::string::npos ||
                  body.find("korvane  \xE2\x80\xA2") != std::string::npos;
    if (found != marked || release.flag != found)
        abort();
    if (found &&
        (release.text != "A new release " + release.name + " is available" ||
         release.name.find_first_of(" \n") != std::string::npos || release.date.size() > 12))
        abort();
    return 0;
}
