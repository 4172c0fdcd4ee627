// How a web address is shown in the user's browser.
#pragma once

#include <string>

// The command line that opens the address, given already quoted for the shell.
// Whatever the opener says goes to /dev/null: nothing of it reaches the build log.
inline std::string getBrowserCommand(const std::string& quotedAddress) {
#ifdef __APPLE__
    return "open " + quotedAddress + " >/dev/null 2>&1";
#else
    // xdg-open may wait for the browser it starts, and the browser would hold the
    // caller's output pipe: it is left to run on its own.
    return "xdg-open " + quotedAddress + " >/dev/null 2>&1 &";
#endif
}
