#!/bin/sh
# The test command's list of skipped tests, from a real ctest run of a small
# project: a test that passes, one that fails, one that skips with a script's
# "skipped: " line, one that skips as googletest does, one that skips saying
# nothing. Run from the source folder.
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
echo "the skipped tests are listed with their reasons"
