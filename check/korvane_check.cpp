#include "main.h"

int main(int argc, char* argv[]) { endCheckRun(runCheckTool(argc, argv)); }
