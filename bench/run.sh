#!/usr/bin/env bash
# Measures Velmox against `wc -l` on the same page-cached logs, side by side.
#
#   bash bench/run.sh [SIZE] [RUNS]      (default 1G and 5)
#   VELMOX_BASE=DIR bash bench/run.sh ... (the same, with another source tree
#                                         timed beside this one: main, say)
#
# Builds a Release tree in build-bench/, generates logs of SIZE in a scratch
# directory (a realistic log, a one-line log with LF line ends only, a
# header-heavy log, a log where every line is a header of a new run, and a
# log that is mostly a stretch of NULs, as a crash leaves), and for each runs, RUNS times in turn: wc -l, velmox with
# condensing off, velmox-report --csv, velmox with condensing on, and rm of a
# copy of the log.
# Prints the median wall time, the median of the run-by-run ratios to wc -l,
# and the peak resident memory; condensing off once more without the vector
# unit (VELMOX_NO_VECTOR=1: plain words, as a machine without one), with
# its median ratio to the vector path; for condensing on also the median of
# on / (off + rm): freeing the replaced log is the file system's work, not
# Velmox's, and varies from run to run; for velmox-report the median of the
# run-by-run ratios to velmox with condensing off.  Then the ratio of a run under a
# pseudo-terminal to the same run piped, and where the read buffer lies in
# its page.  With VELMOX_BASE, the velmox of that tree (built in
# build-bench-base/) is run right after each of this one's velmox runs, on the
# same copy of the log, and the median of the run-by-run ratios to it is
# printed: this tree's time over the other's.
set -euo pipefail
export LC_ALL=C  # a point in the shell's clock, whatever the locale
size=${1:-1G}
runs=${2:-5}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMOX_BENCH=ON -DVELMOX_TESTS=OFF > /dev/null
cmake --build "$build" --target velmox velmox-report velmox-loggen scan_benchmark -j "$(nproc)" > /dev/null
velmox=$build/src/velmox
report=$build/src/velmox-report
base=""
if [ -n "${VELMOX_BASE:-}" ]; then
  cmake -S "$VELMOX_BASE" -B "$top/build-bench-base" -DCMAKE_BUILD_TYPE=Release -DVELMOX_TESTS=OFF > /dev/null
  cmake --build "$top/build-bench-base" --target velmox -j "$(nproc)" > /dev/null
  base=$top/build-bench-base/src/velmox
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmox-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

ini() {  # ini NAME LOG CONDENSE
  printf '[Config]\r\nLogFile=%s\r\nOutputFile=bulletin.pcb\r\nHub1Token=NORTHHUB\r\nHub2Token=DOSNET\r\nHub3Token=SKYHUB\r\n[Options]\r\nNumRuns=20\r\nCondenseLog=%s\r\n' "$2" "$3" > "$1"
}

# Wall seconds and peak resident KiB of one command: "SECONDS KIB".  The
# seconds come from the shell's clock, to the microsecond: GNU time gives
# hundredths only, and a hundredth is some 7 percent of `wc -l` on a page-cached
# 1 GiB log here.  (They include starting GNU time itself, well under a
# millisecond, for every command alike.)
measure() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M" -o time.out "$@" > /dev/null 2>&1 || true
  end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }') $(cat time.out)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

report() {  # report LABEL FILE_WITH "SECONDS KIB WC_SECONDS" LINES
  local seconds ratio rss
  seconds=$(awk '{ print $1 }' "$2" | median)
  ratio=$(awk '{ print ($3 > 0) ? $1 / $3 : 0 }' "$2" | median)
  rss=$(awk '{ if ($2 > m) m = $2 } END { print m }' "$2")
  printf '  %-28s %7.3f s   %5.2f x wc -l   peak %6.2f MiB\n' "$1" "$seconds" "$ratio" "$(echo "$rss" | awk '{ print $1 / 1024 }')"
}

echo "Machine: $(nproc) cores, $(awk '/model name/ { $1 = $2 = $3 = ""; print; exit }' /proc/cpuinfo | sed 's/^ *//'), $(uname -sr)"
echo "Generating ${size} logs ..."
"$build/bench/velmox-loggen" "$size" 1 > realistic.log
"$build/bench/velmox-loggen" "$size" 1 --lf > oneline.log
"$build/bench/velmox-loggen" "$size" 1 --headers > headers.log
"$build/bench/velmox-loggen" "$size" 1 --runs > runs.log
# A few runs, then NULs to the given size (a hole: no disk is used), then a
# last run.
"$build/bench/velmox-loggen" 1M 2 > nuls.log
truncate -s "$size" nuls.log
"$build/bench/velmox-loggen" 64K 3 | tail -n +5 >> nuls.log

# Replacing the log frees the old one: with condensing on, the figure holds
# what `rm` of the log costs, measured beside it.
#
# Velmox flushes what it writes to disk; a log copied just before would be
# written back at that moment and timed with it, so each copy is synced first.
fresh() {
  cp "$kind.log" work.log
  sync
  cat work.log > /dev/null
}

for kind in realistic oneline headers runs nuls; do
  ini off.ini work.log No
  ini on.ini work.log Yes
  fresh  # a new copy of the log for every run; written back before it is timed
  : > wc.txt; : > off.txt; : > words.txt; : > wordsratio.txt; : > report.txt; : > on.txt; : > rm.txt; : > onrm.txt
  : > base_off.txt; : > base_words.txt; : > base_on.txt
  for i in $(seq "$runs"); do
    read -r w wm < <(measure wc -l work.log)
    echo "$w $wm $w" >> wc.txt
    read -r off m < <(measure "$velmox" off.ini)
    echo "$off $m $w" >> off.txt
    if [ -n "$base" ]; then
      read -r b bm < <(measure "$base" off.ini)
      echo "$off $bm $b" >> base_off.txt
    fi
    # The same run on the path of a machine without a vector unit.
    read -r words m < <(measure env VELMOX_NO_VECTOR=1 "$velmox" off.ini)
    echo "$words $m $w" >> words.txt
    echo "$words $off" | awk '{ print ($2 > 0) ? $1 / $2 : 0 }' >> wordsratio.txt
    if [ -n "$base" ]; then
      read -r b bm < <(measure env VELMOX_NO_VECTOR=1 "$base" off.ini)
      echo "$words $bm $b" >> base_words.txt
    fi
    # The report's third column is the velmox run just before it.
    read -r rep m < <(measure "$report" off.ini --csv)
    echo "$rep $m $off" >> report.txt
    read -r w _ < <(measure wc -l work.log)
    read -r on m < <(measure "$velmox" on.ini)
    echo "$on $m $w" >> on.txt
    if [ -n "$base" ]; then
      fresh
      read -r b bm < <(measure "$base" on.ini)
      echo "$on $bm $b" >> base_on.txt
    fi
    # What freeing the replaced log costs the file system alone.
    fresh
    read -r w _ < <(measure wc -l work.log)
    read -r r _ < <(measure rm work.log)
    echo "$r 0 $w" >> rm.txt
    echo "$on $off $r" | awk '{ print ($2 + $3 > 0) ? $1 / ($2 + $3) : 0 }' >> onrm.txt
    fresh
  done
  echo "$kind log ($(stat -c %s "$kind.log") bytes, $(wc -l < "$kind.log") LF, $(tr -cd '\r' < "$kind.log" | wc -c) CR):"
  report "wc -l" wc.txt
  report "velmox, condensing off" off.txt
  report "  the same, no vector unit" words.txt
  printf '  %-28s %7.2f x the vector path\n' "no vector unit" "$(median < wordsratio.txt)"
  printf '  %-28s %7.3f s   %5.2f x velmox off   peak %6.2f MiB\n' "velmox-report --csv" \
    "$(awk '{ print $1 }' report.txt | median)" "$(awk '{ print ($3 > 0) ? $1 / $3 : 0 }' report.txt | median)" \
    "$(awk '{ if ($2 > m) m = $2 } END { print m / 1024 }' report.txt)"
  report "velmox, condensing on" on.txt
  report "rm of the log (for scale)" rm.txt
  printf '  %-28s %7.2f x (off + rm)\n' "condensing on" "$(median < onrm.txt)"
  if [ -n "$base" ]; then
    # Each: the other tree's median time and peak, and this tree's time over
    # it, run by run.
    for pair in "off:condensing off" "words:no vector unit" "on:condensing on"; do
      f=base_${pair%%:*}.txt
      printf '  %-28s %7.3f s   this tree %5.2f x   peak %6.2f MiB\n' "base, ${pair#*:}" \
        "$(awk '{ print $3 }' "$f" | median)" "$(awk '{ print ($3 > 0) ? $1 / $3 : 0 }' "$f" | median)" \
        "$(awk '{ if ($2 > m) m = $2 } END { print m / 1024 }' "$f")"
    done
  fi
done

# The same run with standard output a pseudo-terminal and a pipe.
kind=realistic
fresh
: > tty.txt
for i in $(seq "$runs"); do
  read -r t _ < <(measure script -qec "$velmox off.ini" /dev/null)
  read -r p _ < <(measure script -qec "$velmox off.ini | cat" /dev/null)
  echo "$t 0 $p" >> tty.txt
done
printf '  %-28s %7.2f x the same run piped\n' "under a pseudo-terminal" "$(awk '{ print ($3 > 0) ? $1 / $3 : 0 }' tty.txt | median)"
echo "read buffer: $("$build/bench/scan_benchmark" --benchmark_filter=BM_ScanRealisticLog --benchmark_min_time=0.01 2>/dev/null | grep -o 'buffer_page_offset=[0-9]*' | head -1 || echo 'offset unknown')"
