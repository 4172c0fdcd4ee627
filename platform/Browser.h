// How a web address is shown in the user's browser.
#pragma once

// The program that opens a web address, its one operand, in the user's browser.
inline const char* getBrowserOpener() {
#ifdef __APPLE__
    return "open";
#else
    return "xdg-open";
#endif
}
