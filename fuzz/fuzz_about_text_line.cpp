// The last line of a template's About.txt.
#include "main.h"

#include <cstdlib>
#include <string>

// Passes the whole input to readAboutText as one line and aborts unless the date has at most 12
// bytes and begins the message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    release_t release;
    release.name = "4.1.0";
    readAboutText(std::string(reinterpret_cast<const char*>(data), size), release);
    if (release.date.size() > 12 ||
        release.message.compare(0, release.date.size(), release.date) != 0)
        abort();
    return 0;
}
