#!/usr/bin/env bash
# The README is for the user: the benchmarks and their figures stand in HACKING.md, and every
# link from the README into HACKING.md names a heading that is there.
set -euo pipefail
source_dir="$1"
readme="$source_dir/README.md" hacking="$source_dir/HACKING.md"
fail() { echo "FAILED: $*" >&2; exit 1; }

if grep -nE 'bench_[a-z]+|bench/run|median of [0-9]+ paired runs' "$readme"; then
  fail "README.md names benchmarks (lines above): their figures go to HACKING.md, \"## Benchmarks\""
fi
grep -q '^## Benchmarks$' "$hacking" || fail "HACKING.md has no \"## Benchmarks\" section"
grep -q 'bench/run' "$hacking" || fail "HACKING.md does not say how the benchmarks are run"

# A heading's anchor as the Markdown renderers make it: lower case, blanks to dashes, other
# punctuation dropped.
anchors="$(grep -E '^#+ ' "$hacking" | sed -E 's/^#+ //' | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 -]//g; s/ /-/g')"
links="$(grep -oE '\(HACKING\.md#[^)]*\)' "$readme" | sed -E 's/^\(HACKING\.md#//; s/\)$//' | sort -u)"
[[ -n "$links" ]] || fail "README.md links to no section of HACKING.md"
for link in $links; do
  grep -qx -- "$link" <<<"$anchors" || fail "README.md links to HACKING.md#$link, which is no heading there"
done
echo "README links: $(wc -w <<<"$links") passed, 0 failed"
