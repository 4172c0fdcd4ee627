// Running one dialog program for our stand-in alert: in a process group of its own,
// within its time, and ending with the check, whatever ends the check.
#pragma once

#include <string>
#include <vector>

// How the dialog program ended: closed by the user or by itself (its exit status),
// or ended by us when its time was up.
struct dialogEnd_t {
    bool exited = false;
    int exitStatus = -1;
    bool timeUp = false;
    std::string complaints; // the first few kilobytes of its standard error
};

// Runs the program named by the first argument, found on PATH, with exactly this
// environment, input from and output to /dev/null, until it exits or the seconds
// (0: no limit) have passed; then its whole group is ended. A signal that ends the
// check meanwhile ends the dialog's group first, and the check ends as that signal
// ends a program; on Linux the system ends the dialog should the check be killed.
// False when the program could not be started, or its end cannot be known.
bool runDialogProgram(std::vector<std::string>& arguments, std::vector<std::string>& environment,
                      double seconds, dialogEnd_t& end);
