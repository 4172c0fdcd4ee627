#!/bin/sh
# Makes sure the build's tools and libraries are there: installs what is missing
# with apt-get when run as root on Debian, or else stops with one line naming it.
# The programs of the real-desktop, package and benchmark tests (Xvfb, zenity,
# xdotool, dpkg-dev, curl, lintian) are installed the same way; without root, their
# absence is only named, and those tests skip.
# Usage: scripts/setup.sh [fuzz]   (fuzz: also clang with libFuzzer)
set -eu

missing=""
want() { missing="$missing $1"; }
desktop=""
want_desktop() { desktop="$desktop $1"; }

command -v cmake >/dev/null 2>&1 || want cmake
command -v g++ >/dev/null 2>&1 || command -v c++ >/dev/null 2>&1 || want g++
compiler=$(command -v g++ || command -v c++ || true)
has_header() {
    [ -n "$compiler" ] && printf '#include <%s>\n' "$1" | "$compiler" -E -x c++ - >/dev/null 2>&1
}
has_header curl/curl.h || want libcurl4-openssl-dev
has_header gtest/gtest.h || want libgtest-dev
if [ "${1:-}" = fuzz ]; then
    command -v clang++ >/dev/null 2>&1 || want clang
    printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' |
        clang++ -fsanitize=fuzzer -x c++ - -o /dev/null >/dev/null 2>&1 || want libclang-rt-dev
fi
if [ "$(uname -s)" = Linux ]; then
    command -v Xvfb >/dev/null 2>&1 || want_desktop xvfb
    command -v zenity >/dev/null 2>&1 || want_desktop zenity
    command -v xdotool >/dev/null 2>&1 || want_desktop xdotool
    command -v dpkg-shlibdeps >/dev/null 2>&1 || want_desktop dpkg-dev
    command -v curl >/dev/null 2>&1 || want_desktop curl
    command -v lintian >/dev/null 2>&1 || want_desktop lintian
fi

root=no
[ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 && root=yes
if [ $root = no ] && [ -n "$desktop" ]; then
    echo "korvane: the desktop, package and benchmark tests skip without:$desktop" >&2
    desktop=""
fi
wanted="$missing$desktop"
[ -z "$wanted" ] && exit 0

if [ $root = yes ]; then
    echo "korvane: installing$wanted" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $wanted >/dev/null
    exit 0
fi

echo "korvane: missing package(s):$missing (on Debian, as root: apt-get install$missing)" >&2
exit 1
