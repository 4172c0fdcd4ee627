#!/bin/sh
# Builds korvane and runs the whole test suite, with the CMake preset "default" or
# the one named by KORVANE_PRESET (sanitize). Further arguments go to the configure step.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh "$@"
ctest --preset "${KORVANE_PRESET:-default}" -j "$(nproc 2>/dev/null || echo 2)"
