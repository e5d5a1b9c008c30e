#!/usr/bin/env bash
# How long the BBS waits while Velmox condenses its log: a writer that opens
# the log for each line (1 ms apart, as a fast BBS does) while velmox
# condenses it again and again, as root and as the BBS's own account.
#
#   bash bench/order.sh [RUNS] [LOG-MIB]      (default 200 runs, a 64 MiB log)
#
# Prints, for each account, the lines the writer reached per second, the
# longest and the 99.9th percentile of its opens' waits, and how many runs
# condensed.  A benchmark: nothing here passes or fails on a figure.
set -euo pipefail
export LC_ALL=C
runs=${1:-200}
mib=${2:-64}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMOX_BENCH=ON -DVELMOX_TESTS=OFF > /dev/null
cmake --build "$build" --target velmox velmox-loggen -j "$(nproc)" > /dev/null
python=$(command -v /usr/bin/python3 || command -v python3)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$build/src/velmox" "$work/velmox"

measure() {
  local who=$1 dir=$work/$1
  mkdir -p "$dir"
  "$build/bench/velmox-loggen" "${mib}M" 1 > "$dir/sorvik.log"
  printf '[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\n[Options]\r\nCondenseLog=Yes\r\n' > "$dir/VELMOX.INI"
  local as=()
  if [ "$who" = bbs ]; then
    chown -R nobody: "$dir"
    as=(setpriv --reuid=nobody --regid=nogroup --init-groups)
  fi
  # The writer: one open, one line, one close, every millisecond.
  "${as[@]}" "$python" - "$dir/sorvik.log" "$dir/stop" > "$dir/waits" << 'PY' &
import os, sys, time
log, stop = sys.argv[1], sys.argv[2]
waits, n, start = [], 0, time.monotonic()
while not os.path.exists(stop):
    t = time.monotonic()
    fd = os.open(log, os.O_WRONLY | os.O_APPEND)
    waits.append(time.monotonic() - t)
    line = "01-03-27 %02d:%02d Importing mail from        HUB%d\r\n" % (n // 60 % 24, n % 60, n % 5)
    os.write(fd, line.encode())
    os.close(fd)
    n += 1
    time.sleep(0.001)
took = time.monotonic() - start
waits.sort()
print(n, took, waits[-1], waits[int(len(waits) * 0.999)])
PY
  local writer=$!
  local condensed=0
  for ((i = 0; i < runs; i++)); do
    if (cd "$dir" && "${as[@]}" "$work/velmox") | grep -q 'Condensing log file ... done'; then condensed=$((condensed + 1)); fi
  done
  touch "$dir/stop"
  wait "$writer"
  read -r lines seconds longest p999 < "$dir/waits"
  awk -v who="$who" -v l="$lines" -v s="$seconds" -v m="$longest" -v p="$p999" -v c="$condensed" -v r="$runs" \
    'BEGIN { printf "%-5s %8.0f lines/s  longest open %7.3f ms  99.9%% %7.3f ms  %d of %d runs condensed\n", who, l / s, m * 1000, p * 1000, c, r }'
}

measure root
measure bbs
