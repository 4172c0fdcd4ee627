// korvane_chrono: the stopwatch of the kit's build steps.
#pragma once

// The whole tool. Gives the exit status.
int runChronoTool(int argc, char* argv[]);
