#!/usr/bin/env bash
# The script that makes the README's pictures runs on the built program and makes every picture
# that the README shows.
set -euo pipefail
source_dir="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
TARVELIN="$2" "$source_dir/tools/readme-pictures" "$scratch" > /dev/null
for picture in $(grep -o 'docs/[a-z-]*\.png' "$source_dir/README.md" | sort -u); do
  [[ -f "$scratch/$(basename "$picture")" ]] || { echo "FAILED: the script makes no $picture" >&2; exit 1; }
  [[ -f "$source_dir/$picture" ]] || { echo "FAILED: $picture is not in the repository" >&2; exit 1; }
done
echo "README pictures: 1 passed, 0 failed"
