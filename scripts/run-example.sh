#!/bin/sh
# Builds korvane_check and runs it on the example project in examples/, with the
# environment that Xcode and the kit's make files give it in a real build. A local
# release service stands in for the kit's web site while it runs.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
build=${KORVANE_BUILD:-build}
examples=$(pwd)/examples

. scripts/release-service.sh
trap stop_release_services EXIT INT TERM
start_release_service "$examples/release-answer.txt"

env -i PATH="$PATH" \
    XCODE_VERSION_ACTUAL=0730 \
    PROJECT_FILE_PATH="$examples/Blink/Blink.xcodeproj" \
    PROJECT_NAME=Blink \
    USER_LIBRARY_DIR="$examples/Library" \
    BOARD_TAG=uno \
    KORVANE_WEBSITE="$website" \
    "$build/korvane_check"
