#!/usr/bin/env bash
# Builds Velmox with its tests in build/ (or the directory given) and runs
# them all, then lists every test that was skipped, with the reason it gave,
# so that a skip is never silent.  The exit status is ctest's.
#
#   bash tests/run.sh            # build/, as many jobs as processors
#   bash tests/run.sh build-mine
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-$(nproc 2> /dev/null || echo 2)}  # JOBS=4 bash tests/run.sh on a shared machine

cmake -S . -B "$build" -DVELMOX_TESTS=ON || exit
cmake --build "$build" -j "$jobs" || exit
ctest --test-dir "$build" -j "$jobs" --output-on-failure | tee "$build/ctest-output.txt"
status=${PIPESTATUS[0]}

# The skipped tests are those ctest lists as "(Skipped)"; the reason is in
# each one's output in ctest's log: GoogleTest writes "<file>:<line>:
# Skipped" and the reason before "[  SKIPPED ]", a script (status 77) its
# reason as its last line.  A test binary run whole (the _portable runs)
# names the tests in it that skipped.
log="$build/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit "$status"
skipped=$(awk '
  FNR == NR { if (match($0, / - .* \(Skipped\)$/)) listed[substr($0, RSTART + 3, RLENGTH - 13)] = 1; next }
  /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; grab = 0; last = ""; shown = 0; next }
  /: Skipped$/ { grab = 1; reason = ""; next }
  grab && /^\[  SKIPPED \]/ { print "  " name ": " reason; grab = 0; shown = 1; next }
  grab { reason = reason (reason == "" ? "" : " ") $0; next }
  /^<end of output>/ { if ((name in listed) && !shown) print "  " name ": " last; next }
  { last = $0 }
' "$build/ctest-output.txt" "$log")
if [ -n "$skipped" ]; then
  echo
  echo "Skipped tests and why:"
  echo "$skipped"
else
  echo
  echo "No test was skipped."
fi
exit "$status"
