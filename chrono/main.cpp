#include "main.h"

#include <cstdio>

int runChronoTool(int, char*[]) {
    printf("korvane_chrono\t version 4.0.0 for korvane\n");
    return 0;
}
