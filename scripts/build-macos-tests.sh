#!/bin/sh
# Builds the test tree for macOS on Linux, for arm64 and x86_64, so that it is
# known to build on a Mac (the tests of the unit label are those that run there): googletest from Debian's source package
# (/usr/src/googletest, which libgtest-dev brings) with zig first, then the tests
# with the presets macos-arm64-tests and macos-x86_64-tests, in
# build-macos-tests-arm64/ and build-macos-tests-x86_64/ inside the folder
# KORVANE_MACOS_OUT names (the top of the checkout by default). They cannot run
# here; on a Mac, ctest -L unit runs them. KORVANE_MACOS_HEADERS as for
# scripts/build-macos.sh.
set -eu
cd "$(dirname "$0")/.."
# Absolute, as CMake reads GTest_DIR from the build folders, not from here.
out=$(mkdir -p "${KORVANE_MACOS_OUT:-.}" && cd "${KORVANE_MACOS_OUT:-.}" && pwd)
jobs=${KORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}
scripts/setup.sh macos
googletest=/usr/src/googletest
if [ ! -f "$googletest/CMakeLists.txt" ]; then
    echo "korvane: googletest's source is missing (on Debian, as root: apt-get install googletest)" >&2
    exit 1
fi
for arch in arm64 x86_64; do
    folder=$out/build-macos-tests-$arch
    zig_arch=$arch
    [ "$arch" = arm64 ] && zig_arch=aarch64
    cmake -S "$googletest" -B "$folder/googletest" --toolchain "$(pwd)/cmake/MacOSToolchain.cmake" \
        -DKORVANE_MACOS_ARCH=$zig_arch -DKORVANE_MACOS_TESTS=ON -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$folder/googletest-installed" >/dev/null
    cmake --build "$folder/googletest" -j "$jobs" >/dev/null
    cmake --install "$folder/googletest" >/dev/null
    cmake --preset macos-$arch-tests -B "$folder" \
        -DGTest_DIR="$folder/googletest-installed/lib/cmake/GTest" "$@" >/dev/null
    # The whole test tree, so that a target that would not compile on a Mac is
    # known here; on a Mac, the unit label's programs are the ones that run.
    cmake --build "$folder" -j "$jobs"
done
