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
ctest --test-dir "$build" -j "$jobs" --output-on-failure
status=$?

# Each test's output is in ctest's log: GoogleTest writes "<file>:<line>:
# Skipped" and the reason before "[  SKIPPED ]"; a script test (status 77)
# writes its reason as its last line.
log="$build/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit "$status"
skipped=$(awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; grab = 0; last = ""; next }
  /: Skipped$/ { grab = 1; reason = ""; next }
  grab && /^\[  SKIPPED \]/ { print "  " name ": " reason; grab = 0; done[name] = 1; next }
  grab { reason = reason (reason == "" ? "" : " ") $0; next }
  /^<end of output>/ { output_end = last; next }
  /^Test Skipped/ && !(name in done) { print "  " name ": " output_end; next }
  { last = $0 }
' "$log")
if [ -n "$skipped" ]; then
  echo
  echo "Skipped tests and why:"
  echo "$skipped"
else
  echo
  echo "No test was skipped."
fi
exit "$status"
