#!/usr/bin/env bash
# The man page, --help and the README name the same options and switches, and the man page renders
# without a warning. Usage: check-man-page.sh SOURCE_DIR TARVELIN TARVELIN_MKWORLD
set -euo pipefail
source_dir="$1" program="$2" mkworld="$3"
page="$source_dir/man/tarvelin.1" readme="$source_dir/README.md"
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

help="$("$program" --help)"
# The options and switches that --help lists at the start of its lines.
help_options="$(grep -oE '^  --[a-z][a-z-]*' <<<"$help" | sed 's/^  //'; grep -oE '^  --help, --version' <<<"$help" | grep -oE -- '--[a-z]+')"
help_switches="$(grep -oE '^  -[A-Z]+' <<<"$help" | sed 's/^  //')"
# What the man page lists as options (an entry of OPTIONS, .B or .BI) and switches.
page_options="$(awk '/^\.SH OPTIONS/{on=1;next} /^\.SH/{on=0} on && prev==".TP" {print} {prev=$0}' "$page" |
                grep -oE '^\.BR? ?I? ?\\-\\-[a-z][a-z\\-]*' | sed -E 's/^\.[A-Z]+ //; s/\\//g' || true)"
page_switches="$(awk '/^\.SH SWITCHES/{on=1;next} /^\.SH/{on=0} on && prev==".TP" {print} {prev=$0}' "$page" |
                 grep -oE '^\.BI? \\-[A-Z]+' | sed -E 's/^\.[A-Z]+ //; s/\\//g' || true)"

for o in $help_options; do
  grep -qx -- "$o" <<<"$page_options" || fail "--help lists $o, which the man page's OPTIONS do not"
  [[ "$o" == --help || "$o" == --version ]] || grep -q -- "\`[^\`]*$o\\b" "$readme" || fail "--help lists $o, which README.md does not name"
done
for o in $page_options; do
  [[ "$o" == --dry-run || "$o" == --at || "$o" == --chunks || "$o" == --output ]] && continue  # inline in --help
  grep -qx -- "$o" <<<"$help_options" || fail "the man page lists $o, which --help does not"
done
grep -q -- '--dry-run' <<<"$help" && grep -q -- '--at X Y' <<<"$help" && grep -q -- '--chunks' <<<"$help" &&
  grep -q -- '--output FILE' <<<"$help" || fail "--help leaves out --dry-run, --at, --chunks or --output"
for s in $help_switches; do
  grep -qx -- "$s" <<<"$page_switches" || fail "--help lists $s, which the man page's SWITCHES do not"
  grep -q -- "\`$s\\b" "$readme" || fail "--help lists $s, which README.md does not name"
done
for s in $page_switches; do
  grep -qx -- "$s" <<<"$help_switches" || fail "the man page lists $s, which --help does not"
done

# The generator's own --help.
mk="$("$mkworld" --help)" || fail "tarvelin-mkworld --help ends with an error"
grep -q '^usage: tarvelin-mkworld OUT' <<<"$mk" || fail "tarvelin-mkworld --help shows no usage"

if command -v man >/dev/null 2>&1; then
  warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)"
  [[ -z "$warnings" ]] || fail "man warns about man/tarvelin.1: $warnings"
else
  echo "man is not on this machine: the page's rendering is not checked"
fi
[[ $failed == 0 ]] || exit 1
echo "man page: $(wc -w <<<"$help_options") options and $(wc -w <<<"$help_switches") switches agree with --help and README.md"
