#!/bin/sh
# Times korvane_chrono's start plus readout against two runs of `date +%s%3N`,
# as whole processes over repeated runs, and prints the ratio (goal: 1 or less).
# Usage: bench/chrono.sh [runs]   (after scripts/build.sh)
set -eu
cd "$(dirname "$0")/.."
runs=${1:-500}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "${KORVANE_BUILD:-build}/korvane_chrono" "$folder/"
tool=$folder/korvane_chrono

nanoseconds() { date +%s%N; }

start=$(nanoseconds)
i=0
while [ "$i" -lt "$runs" ]; do
    "$tool"
    "$tool" -s >/dev/null
    i=$((i + 1))
done
chrono=$(($(nanoseconds) - start))

start=$(nanoseconds)
i=0
while [ "$i" -lt "$runs" ]; do
    date +%s%3N >/dev/null
    date +%s%3N >/dev/null
    i=$((i + 1))
done
dates=$(($(nanoseconds) - start))

awk -v c="$chrono" -v d="$dates" -v n="$runs" 'BEGIN {
    printf "korvane_chrono start + readout: %.3f ms a pair\n", c / n / 1e6
    printf "date +%%s%%3N twice:             %.3f ms a pair\n", d / n / 1e6
    printf "ratio: %.2f\n", c / d
}'
