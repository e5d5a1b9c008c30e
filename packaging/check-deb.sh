#!/usr/bin/env bash
# Builds the Debian package, checks its metadata and file list, unpacks it
# into a scratch directory and runs the unpacked velmox on the example.
#
#   bash packaging/check-deb.sh [PRESET]     (default: package, this machine's
#                                             architecture; package-arm64 and
#                                             package-armhf cross build, and
#                                             their programs run under qemu-user)
set -euo pipefail
# Every program the check runs, and the Debian package that has it: what is
# missing is named before anything is built.
missing=""
for need in cmake:cmake g++:g++ make:make cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file \
  man:man-db mandoc:mandoc lintian:lintian; do
  command -v "${need%%:*}" > /dev/null || missing="$missing ${need#*:}"
done
if [ -n "$missing" ]; then
  echo "check-deb: missing programs; install them with: apt-get install$(tr ' ' '\n' <<< "$missing" | sort -u | tr '\n' ' ' | sed 's/ $//')" >&2
  exit 1
fi
top=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-package}
build=$top/build-$preset
(cd "$top" && cmake --preset "$preset" > /dev/null && cmake --build --preset "$preset" -j "$(nproc)" > /dev/null)
(cd "$build" && cpack -G DEB > /dev/null)
version=$(sed -n 's/^project(velmox VERSION \([^ ]*\) .*/\1/p' "$top/CMakeLists.txt")
deb=$(ls "$build"/velmox_"$version"_*.deb)
echo "built $(basename "$deb")"

fail() { echo "check-deb: $*" >&2; exit 1; }
skipped=()  # what this machine cannot check, said at the end
info=$(dpkg-deb -f "$deb")
for field in "Package: velmox" "Version: $version" "Section: utils" "Maintainer: Velmox maintainers"; do
  grep -q "^$field" <<< "$info" || fail "no '$field' in the control file"
done
arch=${preset#package-}
[ "$arch" != package ] || arch=$(dpkg --print-architecture)
grep -qx "Architecture: $arch" <<< "$info" || fail "the package is not for $arch"
grep -q '^Depends: .*libc6' <<< "$info" || fail "dependencies were not computed"
grep -q '^Description: mail-run bulletin maker' <<< "$info" || fail "no description"

expected="./usr/bin/velmox
./usr/bin/velmox-check
./usr/bin/velmox-report
./usr/bin/velmox-view
./usr/share/doc/velmox/README.md
./usr/share/doc/velmox/changelog.gz
./usr/share/doc/velmox/copyright
./usr/share/doc/velmox/doc/bulletin-page.png
./usr/share/doc/velmox/doc/guarantees.md
./usr/share/doc/velmox/doc/performance.md
./usr/share/doc/velmox/doc/report-page.png
./usr/share/doc/velmox/doc/watching-the-mail-flow.md
./usr/share/doc/velmox/examples/VELMOX.INI
./usr/share/doc/velmox/examples/sorvik.log
./usr/share/doc/velmox/examples/velmox-failure@.service
./usr/share/doc/velmox/examples/velmox-watch.service
./usr/share/doc/velmox/examples/velmox-watch.timer
./usr/share/doc/velmox/examples/velmox.service
./usr/share/doc/velmox/examples/velmox.timer
./usr/share/man/man1/velmox-check.1.gz
./usr/share/man/man1/velmox-report.1.gz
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
cmp "$scratch/run/bulletin.pcb" "$top/examples/expected/bulletin.pcb" || fail "the bulletin differs"
cmp "$scratch/run/sorvik.log" "$top/examples/expected/sorvik.log" || fail "the condensed log differs"
cmp "$scratch/run/transcript.txt" "$top/examples/expected/transcript.txt" || fail "the transcript differs"
(cd "$scratch/run" && "$scratch/root/usr/bin/velmox-check" > check.txt) || fail "velmox-check finds fault with the example: $(cat "$scratch/run/check.txt")"
[ "$(cat "$scratch/run/check.txt")" = "VELMOX.INI: ok: velmox would read sorvik.log and write bulletin.pcb and condense the log" ] ||
  fail "velmox-check has findings on the example: $(cat "$scratch/run/check.txt")"
# The condensed log holds the same runs: the report is the README's.
(cd "$scratch/run" && "$scratch/root/usr/bin/velmox-report" > report.txt) || fail "velmox-report fails on the example"
cmp "$scratch/run/report.txt" "$top/examples/expected/report.txt" || fail "the report differs"
for page in velmox velmox-view velmox-check velmox-report; do
  man --warnings -l "$scratch/root/usr/share/man/man1/$page.1.gz" > /dev/null 2> "$scratch/man.err"
  [ ! -s "$scratch/man.err" ] || fail "warnings from man for $page(1): $(cat "$scratch/man.err")"
  lint=$(zcat "$scratch/root/usr/share/man/man1/$page.1.gz" | mandoc -Tlint 2>&1) || true
  [ -z "$lint" ] || fail "mandoc -Tlint on $page(1): $lint"
done
echo "the unpacked velmox made the example's bulletin and condensed log; velmox-check finds nothing; velmox-report gives the README's table"

# The systemd examples, as systemd reads them (where systemd is there).
if command -v systemd-analyze > /dev/null; then
  mkdir "$scratch/units"
  sed "s#^ExecStart=.*#ExecStart=$scratch/root/usr/bin/velmox#; s#^User=.*#User=root#; s#^WorkingDirectory=.*#WorkingDirectory=$scratch/run#" \
    "$scratch/root/usr/share/doc/velmox/examples/velmox.service" > "$scratch/units/velmox.service"
  sed "s#^ExecStart=velmox-report#ExecStart=$scratch/root/usr/bin/velmox-report#; s#^User=.*#User=root#; s#^WorkingDirectory=.*#WorkingDirectory=$scratch/run#" \
    "$scratch/root/usr/share/doc/velmox/examples/velmox-watch.service" > "$scratch/units/velmox-watch.service"
  cp "$scratch/root/usr/share/doc/velmox/examples/velmox.timer" "$scratch/root/usr/share/doc/velmox/examples/velmox-watch.timer" \
    "$scratch/root/usr/share/doc/velmox/examples/velmox-failure@.service" "$scratch/units/"
  MANPATH="$scratch/root/usr/share/man" systemd-analyze verify "$scratch/units/velmox.service" "$scratch/units/velmox.timer" \
    "$scratch/units/velmox-watch.service" "$scratch/units/velmox-watch.timer" \
    "$scratch/units/velmox-failure@.service" || fail "systemd-analyze verify finds fault with the examples"
  echo "systemd-analyze verify accepts velmox.service, velmox.timer, velmox-watch.service, velmox-watch.timer and velmox-failure@.service"
else
  skipped+=("the systemd units were not checked: systemd-analyze is not installed (apt-get install systemd)")
fi

# lintian: no error and no warning.  Overridden, with the reason:
#   (none)
lintian_out=$(lintian --fail-on none --display-level ">=warning" "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || fail "lintian:
$lintian_out"
echo "lintian: no error, no warning"
if [ ${#skipped[@]} -gt 0 ]; then
  for what in "${skipped[@]}"; do echo "check-deb: SKIPPED: $what"; done
else
  echo "check-deb: nothing skipped"
fi
