/*
 * Hands the command line to runChronoTool, whose constant 0 becomes the exit status.
 */
#include "main.h"

int main(int argc, char* argv[]) { return runChronoTool(argc, argv); }
