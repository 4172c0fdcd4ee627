// korvane_chrono: the stopwatch of the kit's build steps. A run without argument
// leaves a start mark in the time file "_chrono"; a run with -s or -ms prints the
// time since then and takes the mark away. The time file lies beside the tool, or
// in the user's own mark folder where the tool's folder takes none (or the build
// keeps marks there alone).
//
// The stopwatch needs the C library alone: it calls nothing of the C++ library,
// throws nothing and allocates nothing of its own, so that it starts as fast as a
// program linked against the C library can.
#pragma once

#include "Answer.h"

// The state that the first argument asks for (null when there is none);
// -v and ? are answered before.
chronoState_e classifyArgument(const char* argument);

// The whole tool. Gives the exit status, always 0.
int runChronoTool(int argc, char* argv[]);
