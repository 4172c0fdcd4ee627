#!/bin/sh
# Builds korvane_check and runs it on the example project in examples/, with the
# environment that Xcode and the kit's make files give it in a real build. A local
# release service stands in for the kit's web site while it runs.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
build=${KORVANE_BUILD:-build}
examples=$(pwd)/examples

address_file=$(mktemp)
"$build/korvane_release_service" "$examples/release-answer.txt" >"$address_file" &
service=$!
trap 'kill "$service" 2>/dev/null; rm -f "$address_file"' EXIT INT TERM
tries=0
until [ -s "$address_file" ] || [ "$tries" -ge 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
website=$(head -n 1 "$address_file")

env -i PATH="$PATH" \
    XCODE_VERSION_ACTUAL=0730 \
    PROJECT_FILE_PATH="$examples/Blink/Blink.xcodeproj" \
    PROJECT_NAME=Blink \
    USER_LIBRARY_DIR="$examples/Library" \
    BOARD_TAG=uno \
    KORVANE_WEBSITE="$website" \
    "$build/korvane_check"
