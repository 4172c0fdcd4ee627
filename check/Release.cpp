#include "Release.h"

void formatRelease(release_t& release) {
    std::string& name = release.name;
    if (name.size() != 3 || name > "999")
        return;
    name = std::string{name[0], '.', name[1], '.', name[2]};
}
