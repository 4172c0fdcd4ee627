#!/bin/sh
# Times korvane_chrono's start plus readout against two runs of `date +%s%3N` and
# against two runs of /bin/true, as whole processes, the sides in turn pair by pair
# after a few warm-up runs. Goals: at most 1.05 against /bin/true, the cost of
# starting a dynamically linked program at all, and 0.85 against date. Last, the
# floor of any stopwatch that keeps its mark in a file: a program that makes only
# the file calls of a start and a readout (write the file; read and remove it).
# Each figure with a goal is followed by whether this run met it.
# Usage: bench/chrono.sh [pairs]   (after scripts/build.sh; 200 pairs by default;
#        KORVANE_PROGRAMS=build-release times the release build's program)
set -eu
cd "$(dirname "$0")/.."
pairs=${1:-200}
build=${KORVANE_BUILD:-build}
programs=${KORVANE_PROGRAMS:-$build} # the folder of the programs timed
. bench/pairs.sh
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$programs/korvane_chrono" "$folder/"
tool=$folder/korvane_chrono
mkdir "$folder/floor"

chrono_pair() { "$measure" "$tool" ';' "$tool" -s; }
date_pair() { "$measure" date +%s%3N ';' date +%s%3N; }
true_pair() { "$measure" /bin/true ';' /bin/true; }
floor_pair() {
    "$measure" "$build/korvane_bench_time_file" "$folder/floor" ';' \
        "$build/korvane_bench_time_file" "$folder/floor" -ms
}

machine_load
run_pairs "$pairs" chrono_pair date_pair |
    report "korvane_chrono start + readout" "date +%s%3N twice" 0.85
run_pairs "$pairs" chrono_pair true_pair |
    report "korvane_chrono start + readout" "/bin/true twice" 1.05
run_pairs "$pairs" floor_pair true_pair | report "the time file's calls alone" "/bin/true twice"
