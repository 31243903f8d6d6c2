#!/usr/bin/env bash
# tools/run-editor on a fresh build tree builds the editor alone, no test, benchmark or fuzz
# program, with the names of the demo world's usecode in the build tree's data directory, and
# then starts it with the arguments given.
set -euo pipefail
source_dir="$1" build_dir="$2"
# Inside the build tree, at the same depth each time, so that a compiler cache finds its results.
scratch="$(mktemp -d "$build_dir/run-editor-check-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
out="$(TARVELIN_BUILD_DIR="$scratch/build" JOBS="${JOBS:-2}" "$source_dir/tools/run-editor" --version 2>"$scratch/build.log")" ||
  { tail -20 "$scratch/build.log" >&2; echo "FAILED: tools/run-editor --version" >&2; exit 1; }
[[ "$out" == "Tarvelin "* ]] || { echo "FAILED: tools/run-editor --version printed: $out" >&2; exit 1; }
# The editor alone comes with the names of the demo world's usecode, where it finds them.
[[ -f "$scratch/build/share/tarvelin/EXTERNAL.DAT" ]] ||
  { echo "FAILED: tools/run-editor made no share/tarvelin/EXTERNAL.DAT in the build tree" >&2; exit 1; }
extra="$(find "$scratch/build" -type f -executable \( -name 'test_*' -o -name 'bench_*' -o -name 'bench-*' -o -name 'fuzz_*' \) | sort)"
[[ -z "$extra" ]] || { echo "FAILED: tools/run-editor also built:" >&2; echo "$extra" >&2; exit 1; }
echo "tools/run-editor: 1 passed, 0 failed"
