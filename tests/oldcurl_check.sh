#!/bin/sh
# The check on the libcurls that supported Macs carry: 7.64.1 (macOS 11, the
# oldest), 7.87.0 (macOS 13) and 8.1.2 (macOS 14), each the check as it is built,
# run on that library (what the macOS programs meet, built against newer
# headers), and for 7.64.1 also a check built against its headers and library.
# Each library is built once into the build folder from its source archive, in
# the folder KORVANE_OLD_CURL names (../shared/curl beside the checkout by
# default), with OpenSSL and its threaded resolver, as a Mac's has them; skips
# (77) with one line where that folder lacks one. Then the cases that the
# fetch's promises rest on run against each. Run from the source folder with
# KORVANE_BUILD set to the build folder.
set -eu
. tests/support/checks.sh
sources=${KORVANE_OLD_CURL:-../shared/curl}
releases="7.64.1:ec2741ca2b2125fbeef3446a1e542a554fd766b5466168a5439b7c2e39a0896f
7.87.0:0c138a514bf5cdcbe5d1d4f422501638badaaf152310f2038153d5322b94870c
8.1.2:d34a02ec0101e58565dec675ec5acf49d6c06c6d48f9a34d746a2385cbd59cde"
for release in $releases; do
    archive=$sources/curl-${release%%:*}.tar.xz
    [ -f "$archive" ] || skip "no libcurl ${release%%:*} source: $archive is absent (KORVANE_OLD_CURL names its folder)"
    echo "${release#*:}  $archive" | sha256sum -c --quiet - ||
        fail "$archive is not libcurl ${release%%:*}'s source as released"
done

jobs=$(nproc 2>/dev/null || echo 2)

# The symbols carry the version name of the system's libcurl that the check was
# linked with, as the library the check is built for does, so that the check as
# built binds to the old library just as it does to the system's.
build_libcurl() {
    version=$1 old=$2
    rm -rf "$old/source" "$old/library" "$old/install" "$old/run"
    mkdir -p "$old/source"
    tar xJf "$sources/curl-$version.tar.xz" -C "$old/source"
    symbols=$(objdump -T "$KORVANE_BUILD/korvane_check" |
        sed -n 's/.*(\(CURL_[A-Z0-9_]*\)) curl_easy_init$/\1/p')
    [ -n "$symbols" ] || fail "the check imports curl_easy_init without a version name"
    printf '%s { global: curl_*; local: *; };\n' "$symbols" >"$old/symbols.map"
    # OpenSSL's option was renamed after 7.64.1.
    case $version in
    7.64.1) tls="-DCMAKE_USE_OPENSSL=ON -DCMAKE_USE_LIBSSH2=OFF" ;;
    *) tls="-DCURL_USE_OPENSSL=ON -DCURL_USE_LIBSSH2=OFF" ;;
    esac
    # shellcheck disable=SC2086
    cmake -S "$old/source/curl-$version" -B "$old/library" -DCMAKE_BUILD_TYPE=Release \
        -DCURL_CA_PATH=none -DBUILD_TESTING=OFF -DBUILD_CURL_EXE=OFF \
        -DENABLE_THREADED_RESOLVER=ON $tls -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF \
        -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_DISABLE_LDAP=ON \
        -DCMAKE_SHARED_LINKER_FLAGS="-Wl,--version-script=$old/symbols.map" \
        -DCMAKE_INSTALL_PREFIX="$old/install" -DCMAKE_INSTALL_LIBDIR=lib \
        >"$old/library.log" 2>&1 &&
        cmake --build "$old/library" -j "$jobs" >>"$old/library.log" 2>&1 &&
        cmake --install "$old/library" >>"$old/library.log" 2>&1 ||
        fail "libcurl $version did not build: $(tail -n 20 "$old/library.log")"
    for feature in USE_THREADS_POSIX USE_OPENSSL; do
        grep -q "^#define $feature 1" "$old/library/lib/curl_config.h" ||
            fail "libcurl $version was built without $feature"
    done
    mkdir -p "$old/run"
    ln -s "$old/install/lib/libcurl.so" "$old/run/libcurl.so.4"
    touch "$old/built"
}

loads_the_library() {
    LD_LIBRARY_PATH=$2/run ldd "$1" | grep -q "libcurl[^ ]* => $2/" ||
        fail "$1 does not load the old libcurl: $(LD_LIBRARY_PATH=$2/run ldd "$1" | grep libcurl)"
}

# The cases: an answer read and announced, over http and https, directly and
# through a proxy; other schemes and a redirect to one never read; a silent name
# server, a silent service and a drip-fed answer within the bound; the first MiB.
tool_cases=checkRun.aNewReleaseIsReported:checkRun.theFirstBuildOffersTheNewReleaseInADialog
fault_cases=checkRun.aWebSiteOfAnotherSchemeIsNoAnswer:checkRun.aNameServerThatNeverAnswersNeverHoldsUpTheBuild:checkRun.aWebSiteThatCannotAnswerNeverHoldsUpTheBuild:checkRun.anAnswerIsReadAsBytesToItsFirstMebibyte:checkRun.aHugeAnswerIsCutAtItsFirstMebibyteAndCostsNoMemory
https_cases=checkOverHttps.anAnswerIsReadDirectlyAndThroughAProxyGivenByItsAddress
tests=$KORVANE_BUILD/tests
status=0
for release in $releases; do
    version=${release%%:*}
    old=$KORVANE_BUILD/old-curl/$version
    [ -f "$old/built" ] || build_libcurl "$version" "$old"
    ways="as built:$KORVANE_BUILD/korvane_check"
    if [ "$version" = 7.64.1 ]; then
        cmake -S . -B "$old/check" -DCURL_DIR="$old/install/lib/cmake/CURL" -DBUILD_TESTING=OFF \
            -DKORVANE_BUILD_EXAMPLES=OFF -DKORVANE_WARNINGS_AS_ERRORS=ON >"$old/check.log" 2>&1 &&
            cmake --build "$old/check" -j "$jobs" --target korvane_check >>"$old/check.log" 2>&1 ||
            fail "the check did not build against libcurl $version: $(tail -n 20 "$old/check.log")"
        ways="$ways
built against $version:$old/check/korvane_check"
    fi
    echo "$ways" | while IFS= read -r way; do
        program=${way#*:}
        loads_the_library "$program" "$old"
        echo "== the check ${way%%:*}, on libcurl $version"
        for cases in "test_korvane_check $tool_cases" "test_korvane_check_faults $fault_cases" \
            "test_korvane_check_https $https_cases"; do
            KORVANE_CHECK_UNDER_TEST=$program KORVANE_CHECK_LIBRARIES=$old/run \
                "$tests/${cases% *}" --gtest_filter="${cases#* }" --gtest_brief=1 || exit 1
        done
    done || status=1
    echo "== the fetch as built, on libcurl $version"
    loads_the_library "$tests/test_FileStringCURL" "$old"
    LD_LIBRARY_PATH=$old/run "$tests/test_FileStringCURL" --gtest_brief=1 || status=1
done
exit $status
