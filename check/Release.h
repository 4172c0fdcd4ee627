// The record of one release of the kit, and the normalising of its name.
#pragma once

#include <cstdint>
#include <string>

enum releaseKind_e : int32_t {
    isNone = 0,     // no reader has filled the record yet
    isProject = 1,  // the release recorded in a project
    isTemplate = 2, // the release the installed template provides
    isNew = 3,      // the newest release published on the kit's web site
};

struct release_t {
    std::string name;      // as read, for example 437; formatRelease may dot it
    std::string reference; // the template a project names in its About.mk
    std::string date;
    std::string message;
    std::string text; // a one-line sentence about the release
    bool flag = true; // the last reader found the name
    releaseKind_e kind = isNone;
};

// Writes a name of exactly three ASCII digits with dots: 437 gives 4.3.7; any other
// name (4.1, 1.x, A10) stays as it is.
void formatRelease(release_t& release);

// True when release name a sorts before b as versions: runs of digits compare by
// their number, other runs byte by byte; when all compared runs are equal, the
// name with fewer runs sorts first. So 4.9.0 sorts before 4.10.0, 4.1 before 4.1.0.
bool releaseSortsBefore(const std::string& a, const std::string& b);
