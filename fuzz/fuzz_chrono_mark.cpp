// The stopwatch's mark reader: a mark is read back exactly as a start writes it,
// and a line is a mark only when it is a sign and at most 19 digits that fit in
// 64 bits, read as their number.
#include "TimeFile.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The number the line writes when it is "-" and digits or digits alone, at most
// 19 of them; false for any other line or a number beyond 64 bits.
bool referenceMark(const std::string& line, int64_t& mark) {
    bool negative = !line.empty() && line[0] == '-';
    std::string digits = line.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    __int128 number = 0;
    for (char digit : digits)
        number = number * 10 + (digit - '0');
    if (negative)
        number = -number;
    if (number > INT64_MAX || number < INT64_MIN)
        return false;
    mark = static_cast<int64_t>(number);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    int64_t mark = 0, expected = 0;
    bool isMark = readMark(line.data(), line.size(), mark);
    if (isMark != referenceMark(line, expected) || (isMark && mark != expected))
        abort();
    int64_t written = 0;
    std::memcpy(&written, data, size < sizeof written ? size : sizeof written);
    int64_t readBack = 0;
    std::string digits = std::to_string(written);
    if (!readMark(digits.data(), digits.size(), readBack) || readBack != written)
        abort();
    return 0;
}
