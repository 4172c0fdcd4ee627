#!/bin/sh
# Lists each test that ctest's output says skipped, with the reason it gave: the
# line its script begins with "skipped: ", or the one after googletest's "Skipped".
# Usage: scripts/list-skipped.sh CTEST-OUTPUT LAST-TEST-LOG
#        (the log is <build>/Testing/Temporary/LastTest.log)
set -eu
skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1")
[ -n "$skipped" ] || exit 0
echo "Skipped, and why:"
for name in $skipped; do
    reason=$(awk -v name="$name" '
        /^[0-9]+\/[0-9]+ Testing: / { current = substr($0, index($0, "Testing: ") + 9); next }
        current != name { next }
        seen { print; exit }
        /^skipped: / { print substr($0, 10); exit }
        /: Skipped$/ { seen = 1 }
    ' "$2")
    echo "  $name: ${reason:-(no reason given)}"
done
