#!/bin/sh
# Configures and builds korvane with a CMake preset: "default" (in build/), or the
# one named by KORVANE_PRESET (sanitize, release, ...; see CMakePresets.json), with
# KORVANE_JOBS jobs at once (the processor count by default). Further arguments go
# to the configure step.
set -eu
cd "$(dirname "$0")/.."
preset=${KORVANE_PRESET:-default}
case "$preset" in
macos-*-tests)
    echo "korvane: the preset $preset needs googletest built for macOS first: run scripts/build-macos-tests.sh, which builds both" >&2
    exit 2
    ;;
macos-*) scripts/setup.sh macos ;;
*) scripts/setup.sh ;;
esac
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "${KORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"
