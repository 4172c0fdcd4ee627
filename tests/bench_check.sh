#!/bin/sh
# Runs each benchmark once with very few pairs and checks that every line it
# promises is printed: the benchmarks are no tests, but they must keep working.
# Run from the source folder with KORVANE_BUILD set to the build folder.
set -eu
if ! command -v curl >/dev/null 2>&1; then
    echo "bench/check.sh needs curl (scripts/setup.sh installs it as root)"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi
expect_lines() {
    for line in "$@"; do
        if ! printf '%s\n' "$output" | grep -q -- "$line"; then
            echo "missing: $line"
            exit 1
        fi
    done
}
output=$(bench/check.sh 2 1)
printf '%s\n' "$output"
expect_lines "^korvane_check on the example .* median .* ms .* peak memory .* KiB$" \
    "^curl -s -o /dev/null, the same address .* median .* ms .* peak memory .* KiB$" \
    "^ratio, 2 pairs: median [0-9.]* (smallest [0-9.]*, largest [0-9.]*)$" \
    "^worst of 1, a service that never answers: .* s$" \
    "^worst of 1, a service answering a byte every 100 ms: .* s$" \
    "^worst of 1, a name server that never answers: "
output=$(bench/chrono.sh 2)
printf '%s\n' "$output"
expect_lines "^korvane_chrono start + readout .* median .* ms .* peak memory .* KiB$" \
    "^date +%s%3N twice .* median" "^/bin/true twice .* median" \
    "^the time file's calls alone .* median .* ms .* peak memory .* KiB$"
[ "$(printf '%s\n' "$output" | grep -c '^ratio, 2 pairs: median')" = 3 ] || {
    echo "missing: a ratio against date, one against /bin/true and the floor's"
    exit 1
}
