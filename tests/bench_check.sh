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
# The pairs take turns: A first in one pair, B first in the next.
build=$KORVANE_BUILD
. bench/pairs.sh
turns=$(mktemp)
side_a() { echo A >>"$turns"; echo "0.002 100"; }
side_b() { echo B >>"$turns"; echo "0.001 200"; }
output=$(run_pairs 3 side_a side_b | report "side A" "side B" 1.5)
order=$(tail -n 6 "$turns" | tr -d '\n')
rm -f "$turns"
[ "$order" = ABBAAB ] || { echo "the sides ran as $order, not ABBAAB"; exit 1; }
expect_lines "^ratio, 3 pairs: median 2.00 (smallest 2.00, largest 2.00)$" \
    "^goal, a median of at most 1.5: not met in this run$"
output=$(printf '0.001 1 0.001 1\n' | report "side A" "side B" 1.00)
expect_lines "^goal, a median of at most 1.00: met$"
# The worst wait is judged as printed: 1.1004 s shows as 1.100 s, which is within 1.1 s.
waits() { echo "1.1004 100"; }
output=$(worst_of 1 waits 1.1)
expect_lines "^1.100 s (goal, at most 1.1 s: met)$"
waits() { echo "1.1006 100"; }
output=$(worst_of 1 waits 1.1)
expect_lines "^1.101 s (goal, at most 1.1 s: not met in this run)$"
# Under a load past the cores, the verdicts say the figures do not hold.
busy=yes
output=$(worst_of 1 waits 1.1)
expect_lines "^1.101 s (goal, at most 1.1 s: not met in this run, under a load past the cores: no figure to hold)$"
output=$(printf '0.001 1 0.001 1\n' | report "side A" "side B" 1.00)
expect_lines "^goal, a median of at most 1.00: met, under a load past the cores: no figure to hold$"
busy=no

output=$(bench/check.sh 2 1)
printf '%s\n' "$output"
expect_lines "^[0-9]* cores, load average [0-9.]* before the runs: \(the figures hold while a core is free\|past the cores, so the figures do not hold\)$" \
    "^korvane_check on the example .* median .* ms .* peak memory .* KiB$" \
    "^curl -s -o /dev/null, the same address .* median .* ms .* peak memory .* KiB$" \
    "^ratio, 2 pairs: median [0-9.]* (smallest [0-9.]*, largest [0-9.]*)$" \
    "^goal, a median of at most 1.00: \(met\|not met in this run\)\(, under a load past the cores: no figure to hold\)\?$" \
    "^worst of 1, a service that never answers: .* s (goal, at most 1.1 s: \(met\|not met in this run\)\(, under a load past the cores: no figure to hold\)\?)$" \
    "^worst of 1, a service answering a byte every 100 ms: .* s (goal, at most 1.1 s: " \
    "^worst of 1, a name server that never answers: "
output=$(bench/chrono.sh 2)
printf '%s\n' "$output"
expect_lines "^korvane_chrono start + readout .* median .* ms .* peak memory .* KiB$" \
    "^date +%s%3N twice .* median" "^/bin/true twice .* median" \
    "^the time file's calls alone .* median .* ms .* peak memory .* KiB$" \
    "^goal, a median of at most 0.85: " "^goal, a median of at most 1.05: "
[ "$(printf '%s\n' "$output" | grep -c '^ratio, 2 pairs: median')" = 3 ] || {
    echo "missing: a ratio against date, one against /bin/true and the floor's"
    exit 1
}
