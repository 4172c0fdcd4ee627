// formatRelease: only a name of exactly three ASCII digits gains dots, nothing
// but the name changes, and a second call changes nothing.
#include "Release.h"

#include <cstdlib>
#include <string>

namespace {

bool isThreeDigits(const std::string& name) {
    return name.size() == 3 && name.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    release_t release;
    release.name.assign(reinterpret_cast<const char*>(data), size);
    release.text = "Project uses release " + release.name;
    std::string name = release.name, text = release.text;
    formatRelease(release);
    std::string once = release.name;
    std::string expected =
        isThreeDigits(name) ? std::string{name[0], '.', name[1], '.', name[2]} : name;
    if (once != expected || release.text != text)
        abort();
    formatRelease(release);
    if (release.name != once)
        abort();
    return 0;
}
