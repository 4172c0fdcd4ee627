#include "Release.h"

#include <string_view>

namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

} // namespace

void formatRelease(release_t& release) {
    std::string& name = release.name;
    if (name.size() != 3 || !isDigit(name[0]) || !isDigit(name[1]) || !isDigit(name[2]))
        return;
    name = std::string{name[0], '.', name[1], '.', name[2]};
}

namespace {

// The run of digits or of other bytes that starts at position, which moves past it.
std::string_view takeRun(std::string_view name, size_t& position) {
    size_t start = position;
    bool digits = isDigit(name[position]);
    while (position < name.size() && isDigit(name[position]) == digits)
        ++position;
    return name.substr(start, position - start);
}

std::string_view withoutLeadingZeros(std::string_view digits) {
    size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Below, at or above zero as run a sorts before, with or after run b.
int compareRuns(std::string_view a, std::string_view b) {
    if (!isDigit(a[0]) || !isDigit(b[0]))
        return a.compare(b);
    std::string_view numberA = withoutLeadingZeros(a), numberB = withoutLeadingZeros(b);
    if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size() ? -1 : 1;
    return numberA.compare(numberB);
}

} // namespace

bool releaseSortsBefore(const std::string& a, const std::string& b) {
    size_t positionA = 0, positionB = 0;
    while (positionA < a.size() && positionB < b.size()) {
        int order = compareRuns(takeRun(a, positionA), takeRun(b, positionB));
        if (order != 0)
            return order < 0;
    }
    return positionA == a.size() && positionB < b.size();
}
