/*
 * Reads the environment anew on each call and builds the message in a local buffer, keeping no
 * state between calls.
 */
#include "Explanation.h"

#include "Text.h"

#include <unistd.h>

#include <cstdlib>

bool isExplaining() {
    const char* value = getenv("KORVANE_EXPLAIN");
    return value != nullptr && *value != '\0';
}

void explainLine(const char* first, const char* second, const char* third) {
    if (!isExplaining())
        return;
    text_t<pathRoom + 256> line;
    line.add("korvane_chrono: ").add(first).add(second).add(third);
    // The cut stops 6 short of the room, leaving space for three dots and the line feed.
    if (!line.fits)
        line.cut(pathRoom + 250).add("...");
    line.add("\n");
    ssize_t written = write(STDERR_FILENO, line.bytes, line.length);
    (void)written; // an explanation nobody reads is dropped
}
