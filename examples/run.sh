#!/usr/bin/env bash
# Builds Velmox and runs it on a copy of this example, so the example itself
# stays as it is (condensing replaces the log).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
build=${BUILD_DIR:-$top/build}
# Only the programs it runs: a new build directory leaves the tests out, so
# GoogleTest is not needed; one configured already keeps its choice.
tests=()
[ -f "$build/CMakeCache.txt" ] || tests=(-DVELMOX_TESTS=OFF)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release "${tests[@]}" > /dev/null
cmake --build "$build" --target velmox velmox-view velmox-report -j "$(nproc)" > /dev/null
run=$build/example-run
rm -rf "$run"
mkdir -p "$run"
cp "$here/VELMOX.INI" "$here/sorvik.log" "$run/"
# Velmox trusts only an INI file that no other account may change.
chmod go-w "$run" "$run/VELMOX.INI"
cd "$run"
"$build/src/velmox"
echo
echo "The bulletin as a caller sees it (velmox-view $run/bulletin.pcb):"
"$build/src/velmox-view" bulletin.pcb
echo
echo "The log's history (velmox-report):"
"$build/src/velmox-report"
echo
echo "The bulletin is $run/bulletin.pcb; the condensed log is $run/sorvik.log."
