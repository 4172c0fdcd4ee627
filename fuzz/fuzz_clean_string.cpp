// cleanString: nothing of the trim set at either end, the middle untouched, and
// a second cleaning changes nothing.
#include "FileUtilities.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);
    std::string cleaned = cleanString(value);
    const std::string trimSet = " \"\n\r\t";
    if (!cleaned.empty() && (trimSet.find(cleaned.front()) != std::string::npos ||
                             trimSet.find(cleaned.back()) != std::string::npos))
        abort();
    if (value.find(cleaned) == std::string::npos || cleanString(cleaned) != cleaned)
        abort();
    return 0;
}
