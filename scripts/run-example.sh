#!/bin/sh
# Builds korvane_check and runs it on the example project in examples/, with the
# environment that Xcode and the kit's make files give it in a real build.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
examples=$(pwd)/examples
env -i PATH="$PATH" \
    XCODE_VERSION_ACTUAL=0730 \
    PROJECT_FILE_PATH="$examples/Blink/Blink.xcodeproj" \
    PROJECT_NAME=Blink \
    USER_LIBRARY_DIR="$examples/Library" \
    BOARD_TAG=uno \
    "${KORVANE_BUILD:-build}/korvane_check"
