#!/bin/sh
# The macOS set-up keeps npm's cache in its own folder and fetches nothing it
# cannot use. scripts/setup.sh macos runs in a copy of the scripts, with a home of
# its own and no apt-get on its PATH (so that it installs nothing), and the real
# npm told to stay offline: npm then fails at once, and writes its log where its
# cache is. Run from the source folder.
set -eu
. tests/support/checks.sh
for tool in npm python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (scripts/setup.sh macos installs it as root)"
done
command -v llvm-lipo >/dev/null 2>&1 || command -v llvm-lipo-14 >/dev/null 2>&1 ||
    skip "llvm-lipo is missing (scripts/setup.sh macos installs it as root)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/cmake" "$work/home" "$work/bin" "$work/headers/CoreFoundation"
cp -R scripts "$work/tree/"
cp -R cmake/macos "$work/tree/cmake/"
: >"$work/headers/CoreFoundation/CoreFoundation.h"
# Every program of the system's folders but apt-get.
for program in /usr/bin/* /bin/* /usr/sbin/* /sbin/*; do
    name=${program##*/}
    [ "$name" = apt-get ] || [ -e "$work/bin/$name" ] || ln -s "$program" "$work/bin/$name"
done
setup() {
    env -i PATH="$work/bin" HOME="$work/home" npm_config_offline=true "$@" \
        sh "$work/tree/scripts/setup.sh" macos >"$work/out" 2>&1
}

# Without CoreFoundation's headers, zig is not fetched at all.
! setup KORVANE_MACOS_HEADERS="$work/missing" || fail "the set-up went on without the headers"
grep -q "KORVANE_MACOS_HEADERS names no folder holding CoreFoundation/CoreFoundation.h" \
    "$work/out" || fail "the set-up did not say the headers are missing: $(cat "$work/out")"
[ ! -e "$work/tree/build-toolchain" ] || fail "the set-up made build-toolchain/ without the headers"

# With them, npm runs in build-toolchain/ and keeps its cache (and its log) there.
! setup KORVANE_MACOS_HEADERS="$work/headers" || fail "npm installed zig while offline"
grep -q "ENOTCACHED" "$work/out" || fail "npm did not run as the test expects: $(cat "$work/out")"
ls "$work/tree/build-toolchain/npm-cache/_logs/"*.log >/dev/null 2>&1 ||
    fail "npm's log is not in build-toolchain/npm-cache: $(cat "$work/out")"
left=$(find "$work/home" -mindepth 1)
[ -z "$left" ] || fail "the set-up wrote into the home: $left"
echo "the set-up fetches nothing without the headers, and keeps npm's cache in build-toolchain/"
