// formatRelease: only the name changes, and a second call changes nothing.
#include "Release.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    release_t release;
    release.name.assign(reinterpret_cast<const char*>(data), size);
    release.text = "Project uses release " + release.name;
    std::string text = release.text;
    formatRelease(release);
    std::string once = release.name;
    formatRelease(release);
    if (release.name != once || release.text != text)
        abort();
    if (size == 3 && once.size() != 5 && once.size() != 3)
        abort();
    return 0;
}
