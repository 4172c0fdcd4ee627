#!/bin/sh
# Makes sure the build's tools and libraries are there: installs what is missing
# with apt-get when run as root on Debian, or else stops with one line naming it.
# Usage: scripts/setup.sh [fuzz]   (fuzz: also clang with libFuzzer)
set -eu

missing=""
want() { missing="$missing $1"; }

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

[ -z "$missing" ] && exit 0

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "korvane: installing$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing >/dev/null
    exit 0
fi

echo "korvane: missing package(s):$missing (on Debian, as root: apt-get install$missing)" >&2
exit 1
