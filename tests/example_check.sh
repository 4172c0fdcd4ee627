#!/bin/sh
# Runs scripts/run-example.sh as a newcomer would, with the programs of the build
# folder KORVANE_BUILD, its TMPDIR below a home of the test's own: the example's
# copy is its own user folder, and the home's obsolete template folder stays.
set -eu
fail() {
    echo "$*"
    exit 1
}
home=$(mktemp -d /tmp/korvane-home.XXXXXX)
trap 'chmod -R u+w "$home"; rm -rf "$home"' EXIT
obsolete="$home/Library/Developer/Xcode/Templates/Project Template"
mkdir -p "$obsolete" "$home/tmp"
echo kept >"$obsolete/Step2.mk"
bullet=$(printf '\342\200\242')
expected="==== Check project Blink ====
---- New release 4.2.0 available ----
Dec 01, 2026 release 4.2.0 $bullet Board support for the winter
---- Release 4.0.0 installed ----
==== Project Blink checked ===="
output=$(env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home/tmp" \
    KORVANE_BUILD="$KORVANE_BUILD" scripts/run-example.sh 2>&1)
[ "$output" = "$expected" ] || fail "scripts/run-example.sh printed:
$output"
[ -f "$obsolete/Step2.mk" ] || fail "the example removed the home's obsolete template folder"
[ -z "$(ls -A "$home/tmp")" ] || fail "the example left in TMPDIR: $(ls -A "$home/tmp")"
