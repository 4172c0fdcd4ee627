/*
 * Hands the command line to runCheckTool and exits with its status.
 */
#include "main.h"

int main(int argc, char* argv[]) { return runCheckTool(argc, argv); }
