#!/bin/sh
# The check on the oldest libcurl a supported Mac carries, 7.64.1, two ways: the
# check as it is built, run on that library (what the macOS programs meet, built
# against newer headers), and a check built against its headers and library. The
# library is built once into the build folder from its source archive, in the
# folder KORVANE_OLD_CURL names (../shared/curl beside the checkout by default);
# skips (77) with one line where that folder holds none. Then the cases that the
# fetch's promises rest on run against each. Run from the source folder with
# KORVANE_BUILD set to the build folder.
set -eu
. tests/support/checks.sh
sources=${KORVANE_OLD_CURL:-../shared/curl}
archive=$sources/curl-7.64.1.tar.xz
[ -f "$archive" ] || skip "no libcurl 7.64.1 source: $archive is absent (KORVANE_OLD_CURL names its folder)"
echo "ec2741ca2b2125fbeef3446a1e542a554fd766b5466168a5439b7c2e39a0896f  $archive" |
    sha256sum -c --quiet - || fail "$archive is not libcurl 7.64.1's source as released"

old=$KORVANE_BUILD/old-curl
jobs=$(nproc 2>/dev/null || echo 2)

# The symbols carry the version name of the system's libcurl that the check was
# linked with, as the library the check is built for does, so that the check as
# built binds to the old library just as it does to the system's.
build_libcurl() {
    rm -rf "$old/source" "$old/library" "$old/install" "$old/run"
    mkdir -p "$old/source"
    tar xJf "$archive" -C "$old/source"
    symbols=$(objdump -T "$KORVANE_BUILD/korvane_check" |
        sed -n 's/.*(\(CURL_[A-Z0-9_]*\)) curl_easy_init$/\1/p')
    [ -n "$symbols" ] || fail "the check imports curl_easy_init without a version name"
    printf '%s { global: curl_*; local: *; };\n' "$symbols" >"$old/symbols.map"
    # Its threaded resolver, as a Mac's has it; plain http is all the cases need.
    cmake -S "$old/source/curl-7.64.1" -B "$old/library" -DCMAKE_BUILD_TYPE=Release \
        -DCURL_CA_PATH=none -DBUILD_TESTING=OFF -DBUILD_CURL_EXE=OFF \
        -DENABLE_THREADED_RESOLVER=ON -DCMAKE_USE_OPENSSL=OFF -DCURL_ZLIB=OFF \
        -DCMAKE_USE_LIBSSH2=OFF -DCURL_DISABLE_LDAP=ON \
        -DCMAKE_SHARED_LINKER_FLAGS="-Wl,--version-script=$old/symbols.map" \
        -DCMAKE_INSTALL_PREFIX="$old/install" >"$old/library.log" 2>&1 &&
        cmake --build "$old/library" -j "$jobs" >>"$old/library.log" 2>&1 &&
        cmake --install "$old/library" >>"$old/library.log" 2>&1 ||
        fail "libcurl 7.64.1 did not build: $(tail -n 20 "$old/library.log")"
    grep -q '^#define USE_THREADS_POSIX 1' "$old/library/lib/curl_config.h" ||
        fail "libcurl 7.64.1 was built without its threaded resolver"
    mkdir -p "$old/run"
    ln -s "$old/install/lib/libcurl.so" "$old/run/libcurl.so.4"
    touch "$old/built"
}
[ -f "$old/built" ] || build_libcurl

cmake -S . -B "$old/check" -DCURL_DIR="$old/install/lib/cmake/CURL" -DBUILD_TESTING=OFF \
    -DKORVANE_BUILD_EXAMPLES=OFF -DKORVANE_WARNINGS_AS_ERRORS=ON >"$old/check.log" 2>&1 &&
    cmake --build "$old/check" -j "$jobs" --target korvane_check >>"$old/check.log" 2>&1 ||
    fail "the check did not build against libcurl 7.64.1: $(tail -n 20 "$old/check.log")"

loads_the_old_library() {
    LD_LIBRARY_PATH=$old/run ldd "$1" | grep -q "libcurl[^ ]* => $old/" ||
        fail "$1 does not load libcurl 7.64.1: $(LD_LIBRARY_PATH=$old/run ldd "$1" | grep libcurl)"
}

# The cases: an answer read and announced, other schemes and a redirect to one
# never read, a silent name server, a silent service and a drip-fed answer within
# the bound, the first MiB.
tool_cases=checkRun.aNewReleaseIsReported:checkRun.theFirstBuildOffersTheNewReleaseInADialog
fault_cases=checkRun.aWebSiteOfAnotherSchemeIsNoAnswer:checkRun.aNameServerThatNeverAnswersNeverHoldsUpTheBuild:checkRun.aWebSiteThatCannotAnswerNeverHoldsUpTheBuild:checkRun.anAnswerIsReadAsBytesToItsFirstMebibyte:checkRun.aHugeAnswerIsCutAtItsFirstMebibyteAndCostsNoMemory
tests=$KORVANE_BUILD/tests
status=0
for way in "as built:$KORVANE_BUILD/korvane_check" "built against 7.64.1:$old/check/korvane_check"; do
    program=${way#*:}
    loads_the_old_library "$program"
    echo "== the check $(echo "$way" | cut -d: -f1), on libcurl 7.64.1"
    for cases in "test_korvane_check $tool_cases" "test_korvane_check_faults $fault_cases"; do
        KORVANE_CHECK_UNDER_TEST=$program KORVANE_CHECK_LIBRARIES=$old/run \
            "$tests/${cases% *}" --gtest_filter="${cases#* }" --gtest_brief=1 || status=1
    done
done
echo "== the fetch as built, on libcurl 7.64.1"
loads_the_old_library "$tests/test_FileStringCURL"
LD_LIBRARY_PATH=$old/run "$tests/test_FileStringCURL" --gtest_brief=1 || status=1
exit $status
