#!/usr/bin/env bash
# Measures velmox-report at sizes an attacker (or a busy BBS) gives it, and
# velmox-report --check and --prometheus against a velmox run on one log.
#
#   bash bench/report_scale.sh [SIZE] [RUNS]      (default 1G and 3)
#
# Builds a Release tree in build-bench/ and, in a scratch directory, makes
#   - a log of 40,000 distinct hubs, one run each (about 2 MB);
#   - a log of a million distinct hubs, one run each (about 50 MB);
#   - a log of 2,000 hubs, each with a run in 1980 and one in 2079 (about 200
#     KB), whose report by day holds every day between: 73 million rows;
#   - a realistic log of SIZE (velmox-loggen).
# For each form it prints the median wall time of RUNS runs (page cache warm)
# and the peak resident memory (GNU time's %M); output goes to /dev/null.
# Nothing fails on a figure.
set -euo pipefail
export LC_ALL=C
size=${1:-1G}
runs=${2:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMOX_BENCH=ON -DVELMOX_TESTS=OFF > /dev/null
cmake --build "$build" --target velmox velmox-report velmox-loggen -j "$(nproc)" > /dev/null
velmox=$build/src/velmox
report=$build/src/velmox-report
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmox-report-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

ini() {  # ini NAME LOG
  printf '[Config]\r\nLogFile=%s\r\nOutputFile=bulletin.pcb\r\nHub1Token=NORTHHUB\r\nHub2Token=DOSNET\r\nHub3Token=SKYHUB\r\n[Options]\r\nNumRuns=20\r\nCondenseLog=No\r\n' "$2" > "$1"
}

# Header lines of distinct hubs (H0000001, ...), one run each.
hubs() {  # hubs COUNT
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++)
    printf "%02d-%02d-26 %02d:%02d Importing mail from        H%07d\r\n", 1 + i % 12, 1 + i % 28, i % 24, i % 60, i }'
}

# 2,000 hubs, each a run on 01-01-80 and one on 12-31-79 (2079).
span() {
  awk 'BEGIN { for (i = 1; i <= 2000; i++) {
    printf "01-01-80 10:00 Importing mail from        S%07d\r\n", i
    printf "12-31-79 10:00 Importing mail from        S%07d\r\n", i } }'
}

measure() {  # measure COMMAND...: "SECONDS KIB"
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o time.out "$@" > /dev/null 2> err.out || true
  end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }') $(tail -n 1 time.out)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

row() {  # row LABEL COMMAND...
  local label=$1
  shift
  : > times
  for _ in $(seq "$runs"); do measure "$@" >> times; done
  local seconds rss
  seconds=$(awk '{ print $1 }' times | median)
  rss=$(awk '{ if ($2 > m) m = $2 } END { print m }' times)
  printf '  %-44s %8.3f s   peak %7.2f MiB\n' "$label" "$seconds" "$(echo "$rss" | awk '{ print $1 / 1024 }')"
}

echo "Machine: $(nproc) cores, $(awk '/model name/ { $1 = $2 = $3 = ""; print; exit }' /proc/cpuinfo | sed 's/^ *//'), $(uname -sr)"
hubs 40000 > hubs40k.log
hubs 1000000 > hubs1m.log
span > span.log
"$build/bench/velmox-loggen" "$size" 1 > realistic.log
for log in hubs40k hubs1m span realistic; do ini "$log.ini" "$log.log"; done
cat hubs40k.log hubs1m.log span.log realistic.log > /dev/null

for log in hubs40k hubs1m; do
  echo "$log.log ($(stat -c %s "$log.log") bytes):"
  row "velmox-report (table)" "$report" "$log.ini"
  row "velmox-report --csv" "$report" "$log.ini" --csv
  row "velmox-report --html" "$report" "$log.ini" --html
  row "velmox-report --check" "$report" "$log.ini" --check
  row "velmox-report --prometheus -" "$report" "$log.ini" --prometheus -
done
echo "span.log ($(stat -c %s span.log) bytes, 2,000 hubs from 1980 to 2079):"
row "velmox-report --csv --by month" "$report" span.ini --csv --by month
row "velmox-report --html" "$report" span.ini --html
row "velmox-report --csv (73 million rows)" "$report" span.ini --csv
echo "realistic.log ($size):"
row "velmox, condensing off" "$velmox" realistic.ini
row "velmox-report --check" "$report" realistic.ini --check
row "velmox-report --prometheus -" "$report" realistic.ini --prometheus -
