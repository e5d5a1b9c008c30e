#!/usr/bin/env bash
# Builds the Debian package, checks its metadata and file list, unpacks it
# into a scratch directory and runs the unpacked velmox on the example.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-package
(cd "$top" && cmake --preset package > /dev/null && cmake --build --preset package -j "$(nproc)" > /dev/null)
(cd "$build" && cpack -G DEB > /dev/null)
version=$(sed -n 's/^project(velmox VERSION \([^ ]*\) .*/\1/p' "$top/CMakeLists.txt")
deb=$(ls "$build"/velmox_"$version"_*.deb)
echo "built $(basename "$deb")"

fail() { echo "check-deb: $*" >&2; exit 1; }
info=$(dpkg-deb -f "$deb")
for field in "Package: velmox" "Version: $version" "Section: utils" "Maintainer: Velmox maintainers"; do
  grep -q "^$field" <<< "$info" || fail "no '$field' in the control file"
done
grep -q '^Depends: .*libc6' <<< "$info" || fail "dependencies were not computed"
grep -q '^Description: mail-run bulletin maker' <<< "$info" || fail "no description"

expected="./usr/bin/velmox
./usr/bin/velmox-view
./usr/share/doc/velmox/README.md
./usr/share/doc/velmox/examples/VELMOX.INI
./usr/share/doc/velmox/examples/sorvik.log
./usr/share/man/man1/velmox-view.1.gz
./usr/share/man/man1/velmox.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected" ] || fail "unexpected file list:
$files"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
mkdir "$scratch/run"
cp "$scratch/root/usr/share/doc/velmox/examples/"* "$scratch/run/"
(cd "$scratch/run" && "$scratch/root/usr/bin/velmox" > transcript.txt)
cmp "$scratch/run/bulletin.ans" "$top/examples/expected/bulletin.ans" || fail "the bulletin differs"
cmp "$scratch/run/sorvik.log" "$top/examples/expected/sorvik.log" || fail "the condensed log differs"
cmp "$scratch/run/transcript.txt" "$top/examples/expected/transcript.txt" || fail "the transcript differs"
for page in velmox velmox-view; do
  man --warnings -l "$scratch/root/usr/share/man/man1/$page.1.gz" > /dev/null 2> "$scratch/man.err"
  [ ! -s "$scratch/man.err" ] || fail "warnings from man for $page(1): $(cat "$scratch/man.err")"
done
echo "the unpacked velmox made the example's bulletin and condensed log"
