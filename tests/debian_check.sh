#!/bin/sh
# Builds the project as a Debian maintainer would: a minimal debian/ folder of the
# test's own (the project ships none: that is the distribution's) in a copy of the
# sources, built by dpkg-buildpackage with debhelper's cmake build system and the
# settings the README gives distributions. The package and its -dbgsym package are
# made, the programs are compiled with every flag of dpkg-buildflags, a fortify
# level of 3 in them stays 3, and lintian finds nothing of the project's own.
# Skips (77) without dpkg-buildpackage and debhelper. Run from the source folder
# with KORVANE_BUILD set to the build folder.
set -eu
fail() {
    echo "$*"
    exit 1
}
for program in dpkg-buildpackage dh dpkg-buildflags; do
    if ! command -v $program >/dev/null 2>&1; then
        echo "skipped: $program is missing (scripts/setup.sh installs dpkg-dev and debhelper as root)"
        [ -z "${CI:-}" ] || exit 1
        exit 77
    fi
done
work=$KORVANE_BUILD/debian-check
rm -rf "$work"
tree=$work/korvane-4.1.0
mkdir -p "$tree/debian/source"
cp -R CMakeLists.txt CHANGELOG.md check chrono platform cmake man "$tree/"

cat >"$tree/debian/control" <<'EOF'
Source: korvane
Section: devel
Priority: optional
Maintainer: Test Maintainer <maintainer@packages.example.net>
Build-Depends: debhelper-compat (= 13), cmake, libcurl4-openssl-dev
Standards-Version: 4.6.2
Rules-Requires-Root: no

Package: korvane
Architecture: any
Depends: ${shlibs:Depends}, ${misc:Depends}
Recommends: zenity, xdg-utils
Description: build-step tools of the korvane kit for Xcode sketches
 korvane_check checks a korvane project once per build, and korvane_chrono
 times the steps of a build.
EOF
cat >"$tree/debian/rules" <<'EOF'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all

%:
	dh $@ --buildsystem=cmake

override_dh_auto_configure:
	dh_auto_configure -- -DBUILD_TESTING=OFF -DKORVANE_BUILD_EXAMPLES=OFF \
		-DKORVANE_CHRONO_MARKS=user -DKORVANE_UPDATE_CHECK=OFF
EOF
chmod +x "$tree/debian/rules"
cat >"$tree/debian/changelog" <<'EOF'
korvane (4.1.0-1) unstable; urgency=medium

  * A distribution's build of the korvane tools.

 -- Test Maintainer <maintainer@packages.example.net>  Fri, 11 Mar 2016 00:00:00 +0000
EOF
cat >"$tree/debian/copyright" <<'EOF'
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: korvane

Files: *
Copyright: 2015-2026 the korvane developers
License: none
 No licence is granted. All rights are reserved by the copyright holders.
EOF
echo "3.0 (quilt)" >"$tree/debian/source/format"

# Builds the package with these variables set; the log is $work/build.log.
build_package() {
    rm -f "$work"/*.deb "$work"/*.ddeb
    (cd "$tree" && env DEB_BUILD_OPTIONS=parallel=4 "$@" dpkg-buildpackage -us -uc -b) \
        >"$work/build.log" 2>&1 || fail "dpkg-buildpackage failed: $(tail -n 30 "$work/build.log")"
}
# The line that compiles the check's main unit.
compile_line() { grep -E -- ' -c [^ ]*/check/main\.cpp( |$)' "$work/build.log" | tail -n 1; }

build_package
for made in korvane_4.1.0-1_*.deb korvane-dbgsym_4.1.0-1_*.*deb; do
    ls "$work"/$made >/dev/null 2>&1 || fail "dpkg-buildpackage made no $made: $(ls "$work")"
done
line=$(compile_line)
[ -n "$line" ] || fail "no compile line of check/main.cpp in the build's log"

# Built as the distribution configured it (KORVANE_UPDATE_CHECK=OFF), the check
# never asks the web site: a service that takes the question and never answers
# would hold a check that asks for its second.
dpkg-deb -x "$work"/korvane_4.1.0-1_*.deb "$work/installed"
mkdir -p "$work/user/Documents/Blink/Blink/Makefiles"
echo "KORVANE_RELEASE = 4.1.0" >"$work/user/Documents/Blink/Blink/Makefiles/About.mk"
"$KORVANE_BUILD/korvane_release_service" --silent >"$work/service" 2>&1 &
service=$!
for wait in 1 2 3 4 5 6 7 8 9 10; do [ -s "$work/service" ] && break; sleep 0.1; done
started=$(date +%s%N)
env -i PATH=/usr/bin:/bin PROJECT_FILE_PATH="$work/user/Documents/Blink/Blink.xcodeproj" \
    KORVANE_WEBSITE="$(head -n 1 "$work/service")" "$work/installed/usr/bin/korvane_check" \
    >"$work/check.out" 2>&1 || true
took=$((($(date +%s%N) - started) / 1000000))
kill "$service" 2>/dev/null || true
[ "$took" -lt 500 ] || fail "the distribution's check asked the web site ($took ms)"
[ ! -s "$work/check.out" ] || fail "the distribution's check printed: $(cat "$work/check.out")"
# Its page tells what it does: no query, no web site to name.
page=$(gzip -dc "$work/installed/usr/share/man/man1/korvane_check.1.gz")
case $page in
*release.php* | *KORVANE_WEBSITE*) fail "the distribution's check's page documents the query" ;;
esac
case $page in
*"This copy was built with KORVANE_UPDATE_CHECK=OFF"*) ;;
*) fail "the distribution's check's page does not say it never asks" ;;
esac
flags=$(cd "$tree" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS &&
    DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
for flag in $flags; do
    case " $line " in
    *" $flag "*) ;;
    *) fail "check/main.cpp is compiled without $flag: $line" ;;
    esac
done

build_package DEB_CPPFLAGS_MAINT_STRIP=-D_FORTIFY_SOURCE=2 DEB_CPPFLAGS_MAINT_APPEND=-D_FORTIFY_SOURCE=3
line=$(compile_line)
case " $line " in
*" -D_FORTIFY_SOURCE=3 "*) ;;
*) fail "fortify level 3 was not given: $line" ;;
esac
case " $line " in
*" -D_FORTIFY_SOURCE=2 "* | *" -U_FORTIFY_SOURCE "*) fail "fortify level 3 was lowered: $line" ;;
esac

reviewed=yes
if command -v lintian >/dev/null 2>&1; then
    # The test's own changelog closes no bug: that tag is of its debian/, not ours.
    # Its scratch files go to a folder of the test's own, not the system's /tmp.
    mkdir -p "$work/lintian"
    found=$(TMPDIR=$work/lintian lintian --pedantic --suppress-tags initial-upload-closes-no-bugs \
        "$work"/korvane_4.1.0-1_*.deb 2>/dev/null || true)
    [ -z "$found" ] || fail "lintian finds: $found"
elif [ -n "${CI:-}" ]; then
    fail "missing on this build server: lintian"
else
    reviewed=no
fi
rm -rf "$work"
[ $reviewed = yes ] || skip "the package was built and read, but not reviewed: lintian is missing (scripts/setup.sh installs it as root)"
