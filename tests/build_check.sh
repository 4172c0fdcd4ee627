#!/bin/sh
# Builds the release preset as the README says, with scripts/build.sh and
# KORVANE_PRESET, in a copy of the sources inside the build folder, so that the
# user's own build-release/ stays as it is: its programs are made in the preset's
# folder, built as the preset says. Then the same with a fortify level given in
# the release flags, which the build must keep. Run from the source folder with
# KORVANE_BUILD set to the build folder.
set -eu
fail() {
    echo "$*"
    exit 1
}
copy=$KORVANE_BUILD/release-preset
rm -rf "$copy"
mkdir -p "$copy"
cp -R CMakeLists.txt CMakePresets.json CHANGELOG.md check chrono platform cmake man scripts "$copy/"
log=$copy/build.log
(cd "$copy" && KORVANE_PRESET=release scripts/build.sh) >"$log" 2>&1 ||
    fail "KORVANE_PRESET=release scripts/build.sh failed: $(tail -n 20 "$log")"
for program in korvane_check korvane_chrono; do
    [ -x "$copy/build-release/$program" ] || fail "build-release/$program was not built"
done
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$copy/build-release/CMakeCache.txt" ||
    fail "build-release/ is not the release preset's build"
grep -qx 'KORVANE_CHRONO_MARKS:STRING=user' "$copy/build-release/CMakeCache.txt" ||
    fail "build-release/ is not the release preset's build"

# A fortify level that the builder gives in the release flags is kept, not lowered.
(cd "$copy" && KORVANE_PRESET=release scripts/build.sh \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG -D_FORTIFY_SOURCE=3" &&
    touch check/main.cpp && cmake --build build-release -- VERBOSE=1) >"$log" 2>&1 ||
    fail "the build with fortify level 3 failed: $(tail -n 20 "$log")"
line=$(grep -E -- ' -c [^ ]*/check/main\.cpp( |$)' "$log" | tail -n 1)
case " $line " in
*" -D_FORTIFY_SOURCE=3 "*) ;;
*) fail "fortify level 3 was not given: $line" ;;
esac
case " $line " in
*" -U_FORTIFY_SOURCE "* | *" -D_FORTIFY_SOURCE=2 "*) fail "fortify level 3 was lowered: $line" ;;
esac
rm -rf "$copy"
