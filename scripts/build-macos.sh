#!/bin/sh
# Builds korvane's macOS programs on Linux: the presets macos-arm64 and macos-x86_64
# (in build-macos-arm64/ and build-macos-x86_64/), then one universal program of
# each tool, both architectures in one file as a kit ships it, in
# build-macos-universal/. KORVANE_MACOS_HEADERS names the folder holding
# CoreFoundation/CoreFoundation.h (needed the first time a folder is configured).
set -eu
cd "$(dirname "$0")/.."
for arch in arm64 x86_64; do
    KORVANE_PRESET=macos-$arch scripts/build.sh "$@"
done
lipo=$(command -v llvm-lipo || command -v llvm-lipo-14)
mkdir -p build-macos-universal
for tool in korvane_check korvane_chrono; do
    "$lipo" -create build-macos-arm64/$tool build-macos-x86_64/$tool \
        -output build-macos-universal/$tool.new
    mv build-macos-universal/$tool.new build-macos-universal/$tool
done
