// Text put together in rooms of fixed size: the stopwatch's paths, names and answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The room for one path, its closing zero byte included.
constexpr size_t pathRoom = 4096;

// The room for one answer, its closing zero byte included.
constexpr size_t answerRoom = 64;

// Text put together in a room of fixed size, without the printf family: its code
// would be the most of what a run of the stopwatch loads, and it runs twice in
// every step a build times.
template <size_t room> struct text_t {
    // Left unset beyond the closing zero byte: a run touches no more of its stack
    // than it needs.
    char bytes[room];
    size_t length = 0;
    bool fits = true;

    text_t() { bytes[0] = '\0'; }

    text_t& add(const char* piece, size_t count) {
        if (!fits || count >= room - length) {
            fits = false;
            return *this;
        }
        memcpy(bytes + length, piece, count);
        length += count;
        bytes[length] = '\0';
        return *this;
    }
    text_t& add(const char* piece) { return add(piece, strlen(piece)); }
    // Back to its first bytes, as many as given.
    text_t& cut(size_t to) {
        length = to < length ? to : length;
        bytes[length] = '\0';
        return *this;
    }
    text_t& addNumber(int64_t number) {
        char digits[24];
        size_t at = sizeof digits;
        uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : number;
        do {
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        if (number < 0)
            digits[--at] = '-';
        return add(digits + at, sizeof digits - at);
    }
};

using path_t = text_t<pathRoom>;
using answer_t = text_t<answerRoom>;
