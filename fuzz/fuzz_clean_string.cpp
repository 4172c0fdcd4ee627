// cleanString: the value is a run of trim bytes, the result and a run of trim
// bytes, and the result neither begins nor ends with a trim byte.
#include "FileUtilities.h"

#include <cstdlib>
#include <string>

namespace {

const std::string trimSet = " \"\n\r\t";

bool onlyTrimBytes(const std::string& value, size_t start, size_t end) {
    for (size_t i = start; i < end; ++i)
        if (trimSet.find(value[i]) == std::string::npos)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);
    std::string cleaned = cleanString(value);
    if (cleaned.empty()) {
        if (!onlyTrimBytes(value, 0, size))
            abort();
        return 0;
    }
    if (trimSet.find(cleaned.front()) != std::string::npos ||
        trimSet.find(cleaned.back()) != std::string::npos)
        abort();
    size_t front = value.find_first_not_of(trimSet);
    if (front == std::string::npos || value.compare(front, cleaned.size(), cleaned) != 0 ||
        !onlyTrimBytes(value, 0, front) || !onlyTrimBytes(value, front + cleaned.size(), size))
        abort();
    return 0;
}
