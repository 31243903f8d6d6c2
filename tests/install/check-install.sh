#!/usr/bin/env bash
# The program as users install it: cmake --install into a scratch prefix, and the Debian package
# built with CPack and unpacked into a scratch root with dpkg -x. In both, every file stands in
# its place, the command of the desktop entry runs the editor on the demo world, the man page
# shows, and the usecode tools find EXTERNAL.DAT in the installed data directory (and the build's
# program in the build tree's).
set -euo pipefail
build="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

version="$(sed -n 's/.*TARVELIN_VERSION = "\(.*\)";/\1/p' "$build/../src/shell/Version.h" 2>/dev/null || true)"
[[ -n "$version" ]] || version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"

# The decompiled text of the demo world's function 0600 by the program at $1.
decompiled() {
  local out="$scratch/decomp-$2"
  mkdir -p "$out"
  (cd "$scratch" && XDG_DATA_HOME="$scratch/xdg" "$1" --demo -decomp 600 "$out" > /dev/null)
  cat "$out"/*
}

check_prefix() {
  local prefix="$1" what="$2"
  for f in bin/tarvelin bin/tarvelin-mkworld share/man/man1/tarvelin.1 share/applications/tarvelin.desktop \
           share/icons/hicolor/scalable/apps/tarvelin.svg share/tarvelin/EXTERNAL.DAT; do
    [[ -f "$prefix/$f" ]] || fail "$what: $f is missing"
  done
  [[ -x "$prefix/bin/tarvelin" && -x "$prefix/bin/tarvelin-mkworld" ]] || fail "$what: the programs are not executable"
  [[ "$("$prefix/bin/tarvelin" --version)" == "Tarvelin $version" ]] || fail "$what: --version"

  # The desktop entry starts the editor on the demo world; here headless, ended by Esc.
  local exec_line
  exec_line="$(sed -n 's/^Exec=//p' "$prefix/share/applications/tarvelin.desktop")"
  [[ "$exec_line" == "tarvelin --demo" ]] || fail "$what: the desktop entry runs '$exec_line'"
  grep -qx 'Icon=tarvelin' "$prefix/share/applications/tarvelin.desktop" || fail "$what: the entry names no icon"
  printf 'wait 5\nshot first\nkey Esc\n' > "$scratch/steps"
  (cd "$scratch" && XDG_DATA_HOME="$scratch/xdg" "$prefix/bin/tarvelin" --demo --script "$scratch/steps" \
     --shots "$scratch/shots-$what" > /dev/null) || fail "$what: the editor did not end with code 0"
  grep -q 'zoom in' "$scratch/shots-$what/first.txt" || fail "$what: the first screen is not the entire map"

  # The names of the installed EXTERNAL.DAT reach the decompiled text, and come from there alone
  # (not from the build tree the program was built in).
  decompiled "$prefix/bin/tarvelin" "$what" | grep -q 'script_0600' || fail "$what: EXTERNAL.DAT of the data directory unused"
  mv "$prefix/share/tarvelin/EXTERNAL.DAT" "$scratch/EXTERNAL.DAT"
  if decompiled "$prefix/bin/tarvelin" "$what-bare" | grep -q 'script_0600'; then
    fail "$what: names found without the installed EXTERNAL.DAT"
  fi
  mv "$scratch/EXTERNAL.DAT" "$prefix/share/tarvelin/EXTERNAL.DAT"

  if command -v man > /dev/null; then
    man -l "$prefix/share/man/man1/tarvelin.1" 2> /dev/null | grep -q 'EXIT STATUS' || fail "$what: the man page does not show"
  fi
}

# The build tree holds EXTERNAL.DAT as an installation does, in share/tarvelin, not beside the
# program: the build's program names the demo world's usecode as the installed one does.
[[ -f "$build/share/tarvelin/EXTERNAL.DAT" && ! -e "$build/EXTERNAL.DAT" ]] || fail "the build tree's share/tarvelin/EXTERNAL.DAT"
decompiled "$build/tarvelin" build | grep -q 'script_0600' || fail "the build's program found no names in the build tree"

cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
check_prefix "$scratch/prefix" install

(cd "$build" && cpack -G DEB -B "$scratch/package" > "$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb="$(ls "$scratch"/package/*.deb)"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libsdl2-2.0-0 libpng16-16 zlib1g libstdc++6 libjs-leaflet; do
  [[ "$depends" == *"$lib"* ]] || fail "the package does not depend on $lib ($depends)"
done
[[ "$(dpkg-deb -f "$deb" Package)" == tarvelin && "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package name or version"
dpkg -x "$deb" "$scratch/root"
check_prefix "$scratch/root/usr" package
echo "install and package: 2 passed, 0 failed"
