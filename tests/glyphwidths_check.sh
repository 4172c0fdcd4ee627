#!/bin/sh
# The dialog's table of glyph widths is what its generator makes of the Unicode data
# that this machine's python3 holds, where that is the same Unicode release. Run
# from the source folder.
set -eu
. tests/support/checks.sh
command -v python3 >/dev/null 2>&1 || skip "python3 is missing"
made=$(python3 -c 'import unicodedata; print(unicodedata.unidata_version)')
grep -q "from Unicode $made's data" check/GlyphWidths.h ||
    skip "python3 holds Unicode $made, not the release check/GlyphWidths.h was made from"
python3 scripts/make-glyph-widths.py | cmp -s - check/GlyphWidths.h ||
    fail "check/GlyphWidths.h is not what scripts/make-glyph-widths.py makes (run it again)"
echo "the glyph widths are Unicode $made's"
