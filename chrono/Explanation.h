// What the stopwatch tells a user who asks why it did what it did: KORVANE_EXPLAIN
// set and not empty.
#pragma once

// True when the user asked.
bool isExplaining();

// When the user asked, writes "korvane_chrono: ", the pieces and a line feed to
// standard error, in one write; else nothing.
void explainLine(const char* first, const char* second = "", const char* third = "");
