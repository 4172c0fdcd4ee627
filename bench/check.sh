#!/bin/sh
# Times whole runs of korvane_check on the example project against a local release
# service, and `curl -s -o /dev/null` fetching the same address, in turn pair by
# pair after a few warm-up runs (goal: a median ratio of at most 1.00, and about
# the memory of curl). Then the waits a user meets, each the worst of a few runs
# (goal: at most 1.1 s): a service that takes the connection and never answers,
# one that answers a byte every 100 ms, and a name server that never answers (in
# namespaces of its own: as root, or where user namespaces are allowed). Each
# figure with a goal is followed by whether this run met it.
# Usage: bench/check.sh [pairs] [wait-runs]   (after scripts/build.sh; needs curl;
#        60 pairs and 5 runs of each wait by default; KORVANE_PROGRAMS=build-release
#        times the release build's program)
set -eu
cd "$(dirname "$0")/.."
pairs=${1:-60}
wait_runs=${2:-5}
build=${KORVANE_BUILD:-build}
programs=${KORVANE_PROGRAMS:-$build} # the folder of the programs timed
if ! command -v curl >/dev/null 2>&1; then
    echo "bench/check.sh needs curl (apt-get install curl)" >&2
    exit 1
fi
. bench/pairs.sh
. scripts/release-service.sh
# A copy of the example, whose folder is also the user folder the check takes
# from the project's path: nothing of this checkout or of $HOME is touched.
examples=$(make_example_copy)
trap 'stop_release_services; rm -rf "$examples"' EXIT INT TERM
cp -R examples/. "$examples/"

# The build environment of the example, set once so that no extra process is timed.
unset CI KORVANE_NO_UPDATE_CHECK
export PROJECT_FILE_PATH="$examples/Blink/Blink.xcodeproj" PROJECT_NAME=Blink \
    USER_LIBRARY_DIR="$examples/Library" BOARD_TAG=uno

check() { KORVANE_WEBSITE="$website" "$measure" "$programs/korvane_check"; }
fetch() { "$measure" curl -s -o /dev/null "$address"; }

machine_load
start_release_service "$examples/release-answer.txt"
address="$website/release.php?tag=uno&ver=4.0.0&val=check"
run_pairs "$pairs" check fetch |
    report "korvane_check on the example" "curl -s -o /dev/null, the same address" 1.00

start_release_service --silent
printf '%-62s %s\n' "worst of $wait_runs, a service that never answers:" \
    "$(worst_of "$wait_runs" check 1.1)"
start_release_service --trickle "$examples/release-answer.txt"
printf '%-62s %s\n' "worst of $wait_runs, a service answering a byte every 100 ms:" \
    "$(worst_of "$wait_runs" check 1.1)"

# The name server: a resolv.conf naming 127.0.0.1, where nothing ever answers,
# bound over /etc/resolv.conf in a mount and network namespace of the runs' own.
label="worst of $wait_runs, a name server that never answers:"
namespaces=""
if unshare --mount --net true 2>/dev/null; then
    namespaces="unshare --mount --net"
elif unshare --map-root-user --mount --net true 2>/dev/null; then
    namespaces="unshare --map-root-user --mount --net"
fi
if [ -z "$namespaces" ] || ! command -v ip >/dev/null 2>&1; then
    printf '%-62s %s\n' "$label" "skipped (needs root or user namespaces, and ip)"
    exit 0
fi
settings=$(mktemp)
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:5\n' >"$settings"
# shellcheck disable=SC2016
worst=$($namespaces sh -c '
    set -eu
    build=$1 settings=$2 runs=$3 programs=$4
    ip link set lo up
    mount --bind "$settings" /etc/resolv.conf
    ready=$(mktemp)
    "$build/korvane_release_service" --silent-name-server >"$ready" &
    until [ -s "$ready" ]; do sleep 0.02; done
    . bench/pairs.sh
    website=http://kit.example.test
    check() { KORVANE_WEBSITE="$website" "$measure" "$programs/korvane_check"; }
    worst_of "$runs" check 1.1
    kill $!
    rm -f "$ready"
' sh "$build" "$settings" "$wait_runs" "$programs")
rm -f "$settings"
printf '%-62s %s\n' "$label" "$worst"
