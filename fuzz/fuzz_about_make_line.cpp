// One line of an About.mk, read as each kind. Whatever the line, the template's
// name stays a plain name.
#include "main.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    for (releaseKind_e kind : {isProject, isTemplate, isNew}) {
        templateName = "korvane+";
        release_t release;
        readAboutLine(line, release, kind);
        if (templateName.empty() || templateName.find('/') != std::string::npos ||
            templateName == "." || templateName == "..")
            abort();
        if (kind != isProject && (templateName != "korvane+" || !release.reference.empty()))
            abort();
    }
    return 0;
}
