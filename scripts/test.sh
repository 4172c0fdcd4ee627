#!/bin/sh
# Builds korvane and runs the whole test suite.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh "$@"
cd "${KORVANE_BUILD:-build}"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)"
