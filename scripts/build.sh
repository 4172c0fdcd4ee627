#!/bin/sh
# Configures and builds korvane in build/ (or the folder given as KORVANE_BUILD).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${KORVANE_BUILD:-build}
cmake -S . -B "$build" -DKORVANE_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
