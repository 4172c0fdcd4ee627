#!/bin/sh
# Builds the libFuzzer targets with clang (the fuzz preset) and runs each for the given number of
# seconds (60 by default) from its seed corpus in fuzz/corpus/. Fails on the first
# crash, leak, hang or broken property; prints how many runs each target made.
# Usage: fuzz/run.sh [seconds]   (KORVANE_JOBS: build jobs at once, the processor count by default)
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh fuzz
build=build-fuzz # the fuzz preset's folder
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${KORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    mkdir -p "$work/$target"
    # New inputs go to the scratch folder; the committed seeds are only read.
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/$target" "$seeds" \
        >"$work/$target.log" 2>&1; then
        cat "$work/$target.log" >&2
        echo "fuzz_$target: FAILED (inputs kept in $work)" >&2
        trap - EXIT
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    echo "fuzz_$target: $runs runs in $seconds s, no finding"
done
