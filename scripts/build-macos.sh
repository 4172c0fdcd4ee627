#!/bin/sh
# Builds korvane's macOS programs on Linux: the presets macos-arm64 and macos-x86_64
# (in build-macos-arm64/ and build-macos-x86_64/), then one universal program of
# each tool, both architectures in one file as a kit ships it, in
# build-macos-universal/. These three folders lie in the folder KORVANE_MACOS_OUT
# names (the top of the checkout by default). KORVANE_MACOS_HEADERS names the
# folder holding CoreFoundation/CoreFoundation.h (needed the first time a folder
# is configured); further arguments go to the configure step.
set -eu
cd "$(dirname "$0")/.."
out=${KORVANE_MACOS_OUT:-.}
jobs=${KORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}
scripts/setup.sh macos
for arch in arm64 x86_64; do
    cmake --preset macos-$arch -B "$out/build-macos-$arch" "$@" >/dev/null
    cmake --build "$out/build-macos-$arch" -j "$jobs"
done
lipo=$(command -v llvm-lipo || command -v llvm-lipo-14)
mkdir -p "$out/build-macos-universal"
for tool in korvane_check korvane_chrono; do
    "$lipo" -create "$out/build-macos-arm64/$tool" "$out/build-macos-x86_64/$tool" \
        -output "$out/build-macos-universal/$tool.new"
    mv "$out/build-macos-universal/$tool.new" "$out/build-macos-universal/$tool"
done
