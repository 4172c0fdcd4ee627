#!/bin/sh
# Runs scripts/run-example.sh as a newcomer would, with the programs of the build
# folder KORVANE_BUILD, its TMPDIR below a home of the test's own: the example's
# copy is its own user folder, and the home's obsolete template folder stays. A
# first build without a display says in one line that it shows no dialog, and a
# preset without the release service is refused before anything is made.
set -eu
fail() {
    echo "$*"
    exit 1
}
home=$(mktemp -d /tmp/korvane-home.XXXXXX)
trap 'chmod -R u+w "$home"; rm -rf "$home"' EXIT
obsolete="$home/Library/Developer/Xcode/Templates/Project Template"
mkdir -p "$obsolete" "$home/tmp"
echo kept >"$obsolete/Step2.mk"
bullet=$(printf '\342\200\242')
expected="==== Check project Blink ====
---- New release 4.2.0 available ----
Dec 01, 2026 release 4.2.0 $bullet Board support for the winter
---- Release 4.0.0 installed ----
==== Project Blink checked ===="
output=$(env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home/tmp" \
    KORVANE_BUILD="$KORVANE_BUILD" scripts/run-example.sh 2>&1)
[ "$output" = "$expected" ] || fail "scripts/run-example.sh printed:
$output"
[ -f "$obsolete/Step2.mk" ] || fail "the example removed the home's obsolete template folder"
[ -z "$(ls -A "$home/tmp")" ] || fail "the example left in TMPDIR: $(ls -A "$home/tmp")"

errors=$home/errors
output=$(env -i PATH=/usr/bin:/bin HOME="$home" KORVANE_BUILD="$KORVANE_BUILD" \
    scripts/run-example.sh --first-build 2>"$errors")
[ "$output" = "$expected" ] || fail "scripts/run-example.sh --first-build printed:
$output"
[ "$(cat "$errors")" = "korvane: the first-build dialog needs DISPLAY or WAYLAND_DISPLAY, and neither is set: this run shows none" ] ||
    fail "without a display, scripts/run-example.sh --first-build said: $(cat "$errors")"

# With a display, the download page that "Go to Download" opens is there when the
# browser asks, a moment after the check has ended, and says what it stands in for
# (a browser stand-in fetches it with curl, which setup installs as root).
if ! command -v curl >/dev/null 2>&1; then
    [ -z "${CI:-}" ] || fail "missing on this build server: curl"
    echo "curl is missing: the example's download page is not asked for"
else
mkdir -p "$home/desktop"
printf '#!/bin/sh\nexit 0\n' >"$home/desktop/zenity"
printf '#!/bin/sh\n(sleep 1; curl -s --max-time 2 "$1" >"%s/page") >/dev/null 2>&1 &\n' "$home" \
    >"$home/desktop/xdg-open"
chmod +x "$home/desktop/zenity" "$home/desktop/xdg-open"
output=$(env -i PATH="$home/desktop:/usr/bin:/bin" HOME="$home" DISPLAY=:99 \
    KORVANE_EXAMPLE_PAGE_SECONDS=4 KORVANE_BUILD="$KORVANE_BUILD" \
    scripts/run-example.sh --first-build 2>"$errors")
[ "$output" = "$expected" ] || fail "scripts/run-example.sh --first-build with a display printed:
$output"
for wait in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    [ -s "$home/page" ] && break
    sleep 0.2
done
grep -q "The example's stand-in for the kit's download page" "$home/page" 2>/dev/null ||
    fail "the example's download page was not there for the browser: $(cat "$home/page" 2>/dev/null)"
sleep 4
fi

# A cmake first on PATH that only says it was run: nothing may be configured.
mkdir -p "$home/bin"
printf '#!/bin/sh\n: >"%s/configured"\n' "$home" >"$home/bin/cmake"
chmod +x "$home/bin/cmake"
status=0
env -i PATH="$home/bin:/usr/bin:/bin" KORVANE_PRESET=release scripts/run-example.sh \
    >"$errors" 2>&1 || status=$?
[ $status = 2 ] && [ "$(cat "$errors")" = "korvane: the preset release builds no release service for the example; take default, sanitize or fuzz" ] ||
    fail "KORVANE_PRESET=release scripts/run-example.sh gave $status: $(cat "$errors")"
[ ! -e "$home/configured" ] || fail "KORVANE_PRESET=release scripts/run-example.sh configured first"

