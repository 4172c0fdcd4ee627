#!/bin/sh
# The test command's list of skipped tests, from a real ctest run of a small
# project: a test that passes, one that fails, one that skips with a script's
# "skipped: " line, one that skips as googletest does, one that skips saying
# nothing. And the test command's status, which is ctest's. Run from the source
# folder.
set -eu
. tests/support/checks.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(skips NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo skipped: not this one")
add_test(NAME fails COMMAND sh -c "echo skipped: nor this; exit 1")
add_test(NAME needsRoot COMMAND sh -c "echo a first line; echo 'skipped: needs root'; exit 77")
add_test(NAME gtestCase COMMAND sh -c "echo '[ RUN      ] a.case'; echo 'case.cpp:12: Skipped'; echo 'no display here'; exit 77")
add_test(NAME silent COMMAND sh -c "exit 77")
set_tests_properties(needsRoot gtestCase silent PROPERTIES SKIP_RETURN_CODE 77)
EOF
cmake -S "$work" -B "$work/build" >/dev/null
(cd "$work/build" && ctest -j 3 >"$work/summary" 2>&1) || true
scripts/list-skipped.sh "$work/summary" "$work/build/Testing/Temporary/LastTest.log" >"$work/listed"
printf '%s\n' "Skipped, and why:" "  needsRoot: needs root" "  gtestCase: no display here" \
    "  silent: (no reason given)" >"$work/expected"
# ctest lists the skipped tests in their order of definition.
cmp -s "$work/listed" "$work/expected" ||
    fail "listed:
$(cat "$work/listed")
expected:
$(cat "$work/expected")"

# Nothing skipped, nothing listed.
printf '100%% tests passed, 0 tests failed out of 1\n' >"$work/summary"
[ -z "$(scripts/list-skipped.sh "$work/summary" /dev/null)" ] || fail "a run without skips listed some"

# The test command ends as ctest did: a red suite is a failed command, whatever
# the list of skipped tests says. Run from a copy of the scripts, with stand-ins
# for cmake and for a ctest whose suite fails.
mkdir -p "$work/tree/scripts" "$work/bin"
cp scripts/*.sh "$work/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
cat >"$work/bin/ctest" <<'EOF'
#!/bin/sh
case "$1" in
--list-presets) printf 'Available test presets:\n\n  "default"\n' ;;
*) echo "0% tests passed, 1 tests failed out of 1"; exit 8 ;;
esac
EOF
chmod +x "$work/bin/cmake" "$work/bin/ctest"
status=0
PATH="$work/bin:$PATH" env -u KORVANE_PRESET "$work/tree/scripts/test.sh" >"$work/test.out" 2>&1 ||
    status=$?
[ "$status" = 8 ] || fail "scripts/test.sh ended with $status after a failing suite: $(cat "$work/test.out")"
echo "the skipped tests are listed with their reasons, and a failing suite fails the command"
