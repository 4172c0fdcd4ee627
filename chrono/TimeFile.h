// The time file "_chrono" in one folder, handled through the folder's descriptor:
// a start's mark written aside and renamed into place (or rewritten in place under
// its lock), a readout's taken by a rename (or emptied in place), only ever the
// user's own file with one name.
#pragma once

#include <cstddef>
#include <cstdint>

// True for the first line of a time file (its bytes) that holds a start mark: an
// optional "-" and at most 19 digits, nothing else, within 64 bits. The mark is its
// number of milliseconds.
bool readMark(const char* line, size_t length, int64_t& mark);

// Replaces the time file in the folder with one that holds the mark; where the
// folder allows no new file, rewrites a time file that the user may write in
// place, giving its owner read and write. False when neither could be done, and
// when the folder holds someone else's time file (another user's, or one with a
// second name), which is left as it is.
bool writeMarkFile(int folder, int64_t mark);

// Reads the mark of the time file in the folder and takes it away: removes the
// file, or where the folder allows no removal, empties it in place. False when
// there is no time file, or one that holds no mark; held tells whether there was
// one of the user's, now taken away. A folder or link of that name, and a time file
// that the user may not read, or may read but neither remove nor empty (another
// user's), are left alone, and are not held.
bool takeMarkFile(int folder, int64_t& mark, bool& held);
