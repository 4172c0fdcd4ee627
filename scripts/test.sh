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

scripts/list-skipped.sh "$summary" "$build/Testing/Temporary/LastTest.log"
exit "$(cat "$summary.status")"
