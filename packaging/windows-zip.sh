#!/usr/bin/env bash
# The Windows build as a .zip: the four programs (.exe, stripped), each
# one's help and manual page as text beside it (CRLF line ends, for
# Notepad), the example INI file and log, the licence and the Windows notes.
# Built from the windows preset's build directory (built already); the
# help is what the programs print under wine.
#   packaging/windows-zip.sh [BUILD_DIR]   -> BUILD_DIR/velmox-<version>-windows-x64.zip
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build-windows}" && pwd)
version=$(sed -n 's/^project(velmox VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
name=velmox-$version-windows-x64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
crlf() { sed 's/\r*$/\r/'; }
for program in velmox velmox-view velmox-check velmox-report; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$program.exe" "$build/src/$program.exe"
  "$top/cmake/wine-run.sh" "$build/src/$program.exe" --help | crlf > "$stage/$name/$program-help.txt"
  [ -s "$stage/$name/$program-help.txt" ] || { echo "no help from $program.exe" >&2; exit 1; }
  mandoc -T ascii "$top/doc/$program.1" | sed "s/.\x08//g" | crlf > "$stage/$name/$program.txt"
done
crlf < "$top/examples/VELMOX.INI" > "$stage/$name/VELMOX.INI"
cp "$top/examples/sorvik.log" "$stage/$name/sorvik.log"
crlf < "$top/LICENSE" > "$stage/$name/LICENSE.txt"
crlf < "$top/doc/windows.md" > "$stage/$name/WINDOWS.txt"
rm -f "$build/$name.zip"
(cd "$stage" && python3 -m zipfile -c "$build/$name.zip" "$name")
python3 -m zipfile -l "$build/$name.zip"
echo "$build/$name.zip"
