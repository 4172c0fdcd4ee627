#!/bin/sh
# Builds the release preset as the README says, with scripts/build.sh and
# KORVANE_PRESET: its programs are made anew in the preset's own folder, built as
# the preset says. Run from the source folder.
set -eu
fail() {
    echo "$*"
    exit 1
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
rm -f build-release/korvane_check build-release/korvane_chrono
KORVANE_PRESET=release scripts/build.sh >"$log" 2>&1 ||
    fail "KORVANE_PRESET=release scripts/build.sh failed: $(tail -n 20 "$log")"
for program in korvane_check korvane_chrono; do
    [ -x build-release/$program ] || fail "build-release/$program was not built"
done
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' build-release/CMakeCache.txt ||
    fail "build-release/ is not the release preset's build"
grep -qx 'KORVANE_CHRONO_MARKS:STRING=user' build-release/CMakeCache.txt ||
    fail "build-release/ is not the release preset's build"
