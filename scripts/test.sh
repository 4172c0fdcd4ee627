#!/bin/sh
# Builds korvane and runs the whole test suite, with the CMake preset "default" or
# the one named by KORVANE_PRESET (sanitize), KORVANE_JOBS cases at once (the
# processor count by default). Further arguments go to the configure step. After
# ctest's summary, each test that skipped is listed with the reason it gave.
set -eu
cd "$(dirname "$0")/.."
preset=${KORVANE_PRESET:-default}
scripts/setup.sh
if ! ctest --list-presets 2>/dev/null | grep -qx "  \"$preset\""; then
    echo "korvane: the preset $preset has no tests; scripts/test.sh takes default or sanitize" >&2
    exit 2
fi
scripts/build.sh "$@"
build=build
[ "$preset" = default ] || build=build-$preset
summary=$(mktemp)
trap 'rm -f "$summary" "$summary.status"' EXIT
{
    status=0
    ctest --preset "$preset" -j "${KORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}" || status=$?
    echo "$status" >"$summary.status"
} | tee "$summary"

# A skipped test's reason: the line its script begins with "skipped: ", or the one
# after googletest's "Skipped".
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$summary")
if [ -n "$skipped" ]; then
    echo "Skipped, and why:"
    for name in $skipped; do
        reason=$(awk -v name="$name" '
            /^[0-9]+\/[0-9]+ Testing: / { current = substr($0, index($0, "Testing: ") + 9); next }
            current != name { next }
            seen { print; exit }
            /^skipped: / { print substr($0, 10); exit }
            /: Skipped$/ { seen = 1 }
        ' "$build/Testing/Temporary/LastTest.log")
        echo "  $name: ${reason:-(no reason given)}"
    done
fi
exit "$(cat "$summary.status")"
