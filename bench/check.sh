#!/bin/sh
# Times whole runs of korvane_check on the example project against a local release
# service, and `curl -s -o /dev/null` fetching the same address, and prints the
# ratio (goal: 1 or less). Then times one run against a service that takes the
# connection but never answers (goal: within 1.1 s).
# Usage: bench/check.sh [runs]   (after scripts/build.sh; needs curl)
set -eu
cd "$(dirname "$0")/.."
runs=${1:-200}
build=${KORVANE_BUILD:-build}
examples=$(pwd)/examples
. scripts/release-service.sh
trap stop_release_services EXIT INT TERM

# The build environment of the example, set once so that no extra process is timed.
unset CI
export PROJECT_FILE_PATH="$examples/Blink/Blink.xcodeproj" PROJECT_NAME=Blink \
    USER_LIBRARY_DIR="$examples/Library" BOARD_TAG=uno
check() { KORVANE_WEBSITE="$website" "$build/korvane_check" >/dev/null; }

nanoseconds() { date +%s%N; }

start_release_service "$examples/release-answer.txt"
address="$website/release.php?tag=uno&ver=4.0.0&val=check"

start=$(nanoseconds)
i=0
while [ "$i" -lt "$runs" ]; do check; i=$((i + 1)); done
checks=$(($(nanoseconds) - start))

start=$(nanoseconds)
i=0
while [ "$i" -lt "$runs" ]; do curl -s -o /dev/null "$address"; i=$((i + 1)); done
fetches=$(($(nanoseconds) - start))

start_release_service --silent
start=$(nanoseconds)
check
silent=$(($(nanoseconds) - start))

awk -v c="$checks" -v f="$fetches" -v s="$silent" -v n="$runs" 'BEGIN {
    printf "korvane_check on the example:   %.3f ms a run\n", c / n / 1e6
    printf "curl -s -o /dev/null, same URL: %.3f ms a run\n", f / n / 1e6
    printf "ratio: %.2f\n", c / f
    printf "against a silent service:       %.3f s\n", s / 1e9
}'
