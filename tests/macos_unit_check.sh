#!/bin/sh
# Builds the whole test tree for macOS with scripts/build-macos-tests.sh (a target
# that would not compile on a Mac fails it), into fresh folders of its own, and
# requires every program that the unit label runs here (but the Linux layer's own
# test) to be there as a Mach-O program of each architecture. They cannot run here. Skips (77) with one line where zig,
# llvm's otool, python3 or CoreFoundation's headers (KORVANE_MACOS_HEADERS) are
# absent. Run from the source folder with KORVANE_BUILD set to the build folder.
set -eu
. tests/support/checks.sh
need_the_macos_toolchain
otool=$(command -v llvm-otool || command -v llvm-otool-14) || skip "llvm-otool is missing (Debian's llvm has it)"
command -v python3 >/dev/null || skip "python3 is missing"

built=$KORVANE_BUILD/macos-unit
rm -rf "$built"
mkdir -p "$built"
# Named relative to the checkout, as a folder the README's command would take.
relative=$(python3 -c 'import os, sys; print(os.path.relpath(sys.argv[1]))' "$built")
KORVANE_MACOS_OUT=$relative scripts/build-macos-tests.sh >"$built/build.log" 2>&1 ||
    fail "scripts/build-macos-tests.sh failed: $(tail -n 20 "$built/build.log")"

# The programs the unit label runs on Linux, as paths below the build folder (its
# scripts, which the sources hold, are no built programs).
programs=$(ctest --test-dir "$KORVANE_BUILD" -N -L unit --show-only=json-v1 | python3 -c '
import json, os, sys
build = sys.argv[1]
for test in json.load(sys.stdin)["tests"]:
    path = os.path.relpath(test["command"][0], build)
    if not path.startswith(".."):
        print(path)
' "$KORVANE_BUILD" | sort -u | grep -vx 'tests/test_CoreFoundation')
[ -n "$programs" ] || fail "the unit label runs no program here"
for arch in arm64 x86_64; do
    cputype=$(echo "$arch" | tr a-z A-Z)
    for program in $programs; do
        macos=$built/build-macos-tests-$arch/$program
        [ -f "$macos" ] || fail "$program was not built for macOS on $arch"
        "$otool" -hv "$macos" | tail -n 1 | grep -Eq "^ *MH_MAGIC_64 +$cputype .* EXECUTE " ||
            fail "$macos is no $arch program"
    done
done
rm -rf "$built"
echo "the unit tests built for macOS on arm64 and x86_64: $(echo $programs | wc -w) programs each"
