#!/bin/sh
# Builds korvane_check and runs it on the example project in examples/, with the
# environment that Xcode and the kit's make files give it in a real build. A local
# release service stands in for the kit's web site while it runs. The programs are
# those of the CMake preset "default", or of the one KORVANE_PRESET names (one that
# builds the release service: default, sanitize, fuzz), built first (the programs
# and the service alone, the build's progress on standard error); KORVANE_BUILD
# names a build folder that has them already, which is then used as it is.
#
# Usage: scripts/run-example.sh [--first-build]
#   --first-build  runs it as a project's first build, so that the dialog offering
#                  the new release shows on this desktop (Linux: zenity, with
#                  DISPLAY or WAYLAND_DISPLAY set); the stand-in service then
#                  stays a minute (KORVANE_EXAMPLE_PAGE_SECONDS) after the check,
#                  so that the download page it serves is there for the browser.
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
"") first_build=no ;;
--first-build) first_build=yes ;;
*) echo "usage: scripts/run-example.sh [--first-build]" >&2; exit 2 ;;
esac
preset=${KORVANE_PRESET:-default}
if [ -n "${KORVANE_BUILD:-}" ]; then
    build=$KORVANE_BUILD
    for program in korvane_check korvane_release_service; do
        if [ ! -x "$build/$program" ]; then
            echo "korvane: $build has no $program, which the example needs; name the folder of a build that has both (the presets default, sanitize and fuzz build the release service; release does not)" >&2
            exit 2
        fi
    done
else
    # The presets whose build has the release service the example runs against,
    # and their folders (CMakePresets.json).
    case "$preset" in
    default) build=build ;;
    sanitize | fuzz) build=build-$preset ;;
    *)
        echo "korvane: the preset $preset builds no release service for the example; take default, sanitize or fuzz" >&2
        exit 2
        ;;
    esac
    scripts/setup.sh
    # The programs and the stand-in service alone; the test command builds the rest.
    echo "korvane: building the programs and the release service with the preset $preset" >&2
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "${KORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}" \
        --target korvane_check korvane_chrono korvane_release_service >&2
fi
examples=$(pwd)/examples

# The run works on a throw-away copy, whose folder is also the user folder it
# takes from the project's path (its first three parts): nothing of this checkout
# or of $HOME is touched.
. scripts/release-service.sh
copy=$(make_example_copy)
# A first build's dialog may send the browser to the example's download page: the
# service stays for a minute (KORVANE_EXAMPLE_PAGE_SECONDS) to show it.
page_seconds=0
cleanup() {
    if [ "$page_seconds" -gt 0 ]; then
        stop_release_services_after "$page_seconds"
    else
        stop_release_services
    fi
    rm -rf "$copy"
}
trap cleanup EXIT INT TERM
cp -R "$examples/." "$copy/"
examples=$copy
set --
if [ $first_build = yes ]; then
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "korvane: the first-build dialog needs DISPLAY or WAYLAND_DISPLAY, and neither is set: this run shows none" >&2
    else
        page_seconds=${KORVANE_EXAMPLE_PAGE_SECONDS:-60}
    fi
    mkdir -p "$examples/Blink/Blink/Utilities"
    : >"$examples/Blink/Blink/Utilities/korvane_prepare"
    # What the dialog and the browser need of this desktop session.
    for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS HOME; do
        value=$(printenv "$name" || true)
        [ -z "$value" ] || set -- "$@" "$name=$value"
    done
fi
# The check's account of what it did, where the caller asks for it.
[ -z "${KORVANE_EXPLAIN:-}" ] || set -- "$@" "KORVANE_EXPLAIN=$KORVANE_EXPLAIN"
start_release_service "$examples/release-answer.txt"

env -i PATH="$PATH" "$@" \
    XCODE_VERSION_ACTUAL=0730 \
    PROJECT_FILE_PATH="$examples/Blink/Blink.xcodeproj" \
    PROJECT_NAME=Blink \
    USER_LIBRARY_DIR="$examples/Library" \
    BOARD_TAG=uno \
    KORVANE_WEBSITE="$website" \
    "$build/korvane_check"
