// The ordering of release names: three names from the input, split at zero
// bytes, must never sort both ways, and sorting must carry over.
#include "Release.h"

#include <cstdlib>
#include <string>

// Checks that releaseSortsBefore is a strict weak ordering, as std::sort requires, over every
// triple of the names, repeats included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string names[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // The third name takes the rest, further zero bytes included.
        size_t end = i < 2 ? input.find('\0', start) : std::string::npos;
        names[i] = start <= input.size()
                       ? input.substr(start, end == std::string::npos ? end : end - start)
                       : "";
        // One past the end means used up, where substr would throw: "a\0b" gives "a", "b" and an
        // empty name.
        start = end == std::string::npos ? input.size() + 1 : end + 1;
    }
    auto before = [](const std::string& a, const std::string& b) {
        return releaseSortsBefore(a, b);
    };
    auto same = [&](const std::string& a, const std::string& b) {
        return !before(a, b) && !before(b, a);
    };
    for (const std::string& a : names) {
        if (before(a, a))
            abort();
        for (const std::string& b : names) {
            if (before(a, b) && before(b, a))
                abort();
            for (const std::string& c : names) {
                if (before(a, b) && before(b, c) && !before(a, c))
                    abort();
                // Ties must carry over too: if a ties with b and b with c, a may not sort apart
                // from c.
                if (same(a, b) && same(b, c) && !same(a, c))
                    abort();
            }
        }
    }
    return 0;
}
