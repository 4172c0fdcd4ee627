#!/bin/sh
# Reads the macOS workflow (.github/workflows/macos.yml) with a workflow validator,
# the version tests/workflow/package-lock.json pins (npm ci, its cache in the build
# folder), and makes sure the validator refuses a workflow with a step that no
# runner knows. The workflow itself can only run on a hosted Mac. Skips (77) with
# one line without npm. Run from the source folder with KORVANE_BUILD set.
set -eu
. tests/support/checks.sh
command -v npm >/dev/null || skip "npm is missing (on Debian, as root: apt-get install npm)"
validator=$KORVANE_BUILD/workflow
if [ ! -x "$validator/node_modules/.bin/action-validator" ]; then
    rm -rf "$validator"
    mkdir -p "$validator"
    cp tests/workflow/package.json tests/workflow/package-lock.json "$validator/"
    (cd "$validator" && npm ci --no-audit --no-fund --loglevel=error --cache "$validator/npm-cache") \
        >"$KORVANE_BUILD/workflow.log" 2>&1 ||
        fail "the validator did not install: $(tail -n 20 "$KORVANE_BUILD/workflow.log")"
fi
validate() { "$validator/node_modules/.bin/action-validator" "$@"; }

validate .github/workflows/macos.yml || fail "the macOS workflow is refused"
# It names only the hosted Mac images offered at the end of 2026 (macos-13 was
# retired in December 2025, macos-14 is unsupported from November 2026), and a
# checkout action of the current major release.
runners=$(sed -n 's/^ *runner: \[\(.*\)\]$/\1/p' .github/workflows/macos.yml | tr -d ' ' | tr ',' '\n')
[ -n "$runners" ] || fail "the macOS workflow names no runner"
for runner in $runners; do
    case $runner in
    macos-15 | macos-26 | macos-15-intel) ;;
    *) fail "the macOS workflow names the runner $runner, which is no hosted image offered now" ;;
    esac
done
grep -q 'uses: actions/checkout@v5$' .github/workflows/macos.yml ||
    fail "the macOS workflow checks out with an action other than actions/checkout@v5"
sed 's/^      - name: Build$/      - nome: Build/' .github/workflows/macos.yml >"$validator/broken.yml"
! cmp -s .github/workflows/macos.yml "$validator/broken.yml" || fail "no step to break"
! validate "$validator/broken.yml" >/dev/null 2>&1 || fail "the validator took a broken workflow"
echo "the macOS workflow reads as a workflow"
