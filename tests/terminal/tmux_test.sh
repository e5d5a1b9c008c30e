#!/usr/bin/env bash
# Runs velmox on a real terminal: tmux panes 80 and 132 columns wide.  Checks
# the screen rows (banner, progress rows with "done." over the spinner, the
# rows of the four checks), that the cursor is visible again once velmox has
# ended, what velmox-view shows of the example bulletin, and velmox-report's
# progress row.
#
#   bash tests/terminal/tmux_test.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build directory}" && pwd)
velmox=$build/src/velmox
view=$build/src/velmox-view
report=$build/src/velmox-report
# Skipped (status 77, which ctest reports as a skip) without tmux.
command -v tmux > /dev/null || { echo "skipped: tmux is not installed (apt-get install tmux)"; exit 77; }

scratch=$(mktemp -d)
socket=velmox-test-$$
trap 'tmux -L "$socket" kill-server 2> /dev/null || true; rm -rf "$scratch"' EXIT
printf 'set -g status off\n' > "$scratch/tmux.conf"
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=xterm-256color
failures=0

# screen WIDTH DIR COMMAND...: runs the command in a fresh pane and, once it
# has ended, prints the screen; the pane's cursor flag (1: visible) goes to
# $scratch/cursor.  The pane is kept alive after the command by a shell that
# marks the end, so that the screen is seen as the command left it.
screen() {
  local width=$1 dir=$2
  shift 2
  tmux -L "$socket" -u -f "$scratch/tmux.conf" new-session -d -s run -x "$width" -y 30 -c "$dir" \
    sh -c 'trap "" INT; (trap - INT; exec "$@"); printf "\n<ended>"; sleep 60' sh "$@"
  if [ -n "${interrupt_after:-}" ]; then
    # Ctrl-C once the given text is on the screen.
    for _ in $(seq 400); do
      tmux -L "$socket" capture-pane -p -t run | grep -q "$interrupt_after" && break
      sleep 0.05
    done
    tmux -L "$socket" display -p -t run '#{cursor_flag}' > "$scratch/cursor_before"
    tmux -L "$socket" send-keys -t run C-c
  fi
  for _ in $(seq 400); do
    tmux -L "$socket" capture-pane -p -t run | grep -q '<ended>' && break
    sleep 0.05
  done
  tmux -L "$socket" capture-pane -p -t run | sed 's/ *$//'
  tmux -L "$socket" display -p -t run '#{cursor_flag}' > "$scratch/cursor"
  tmux -L "$socket" kill-session -t run
}

expect() {  # expect NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    failures=$((failures + 1))
  fi
}

# The empty row, the three banner rows and the empty row after them.
banner="$(head -n 4 "$top/examples/expected/transcript.txt")"$'\n'
mkdir "$scratch/example"
cp "$top/examples/VELMOX.INI" "$top/examples/sorvik.log" "$scratch/example/"

for width in 80 132; do
  rm -f "$scratch/example/"*; cp "$top/examples/VELMOX.INI" "$top/examples/sorvik.log" "$scratch/example/"
  rows=$(screen "$width" "$scratch/example" "$velmox")
  expect "a complete run, $width columns" "$(cat "$top/examples/expected/transcript.txt")" "$(head -n 9 <<< "$rows")"
  expect "the cursor is shown again, $width columns" 1 "$(cat "$scratch/cursor")"
  cmp -s "$scratch/example/bulletin.pcb" "$top/examples/expected/bulletin.pcb" && echo "ok: the bulletin, $width columns" ||
    { echo "FAILED: the bulletin, $width columns"; failures=$((failures + 1)); }

  mkdir -p "$scratch/checks"; rm -f "$scratch/checks/"*
  rows=$(screen "$width" "$scratch/checks" "$velmox")
  expect "no INI file, $width columns" "$banner
Error: Initialization file VELMOX.INI does not exist." "$(head -n 6 <<< "$rows")"
  expect "the cursor after a check, $width columns" 1 "$(cat "$scratch/cursor")"

  printf '[Config]\r\n' > "$scratch/checks/VELMOX.INI"
  rows=$(screen "$width" "$scratch/checks" "$velmox")
  expect "no LogFile, $width columns" "$banner
Reading VELMOX.INI file ... /Sorry, you must specify 'LogFile' in the VELMOX.INI
 file ..." "$(head -n 7 <<< "$rows")"
  expect "the cursor after the spinner, $width columns" 1 "$(cat "$scratch/cursor")"

  printf '[Config]\r\nLogFile=sorvik.log\r\n' > "$scratch/checks/VELMOX.INI"
  rows=$(screen "$width" "$scratch/checks" "$velmox")
  expect "a missing log, $width columns" "$banner
Reading VELMOX.INI file ... /

Error: Log file sorvik.log does not exist." "$(head -n 8 <<< "$rows")"

  printf 'x' > "$scratch/checks/sorvik.log"
  rows=$(screen "$width" "$scratch/checks" "$velmox")
  expect "no OutputFile, $width columns" "$banner
Reading VELMOX.INI file ... -Sorry, you must specify 'OutputFile' in the
VELMOX.INI file ..." "$(head -n 7 <<< "$rows")"
done

# Ctrl-C while the INI file is read (slowly: the keys stand after 57 MB of
# notes, and every lookup reads up to them): the cursor is shown again.
mkdir "$scratch/interrupt"
awk 'BEGIN { for (i = 0; i < 1500000; i++) printf "; a note that each lookup reads past\r\n"
             printf "[Config]\r\nLogFile=sorvik.log\r\nOutputFile=bulletin.pcb\r\n" }' > "$scratch/interrupt/VELMOX.INI"
cp "$top/examples/sorvik.log" "$scratch/interrupt/"
rows=$(interrupt_after="Reading VELMOX.INI" screen 80 "$scratch/interrupt" "$velmox")
expect "the cursor hidden while the spinner turns" 0 "$(cat "$scratch/cursor_before")"
expect "the cursor after Ctrl-C" 1 "$(cat "$scratch/cursor")"
expect "the row Ctrl-C stopped" "Reading VELMOX.INI file ..." "$(sed -n 6p <<< "$rows" | cut -c1-27)"
cmp -s "$scratch/interrupt/sorvik.log" "$top/examples/sorvik.log" && [ ! -e "$scratch/interrupt/bulletin.pcb" ] &&
  echo "ok: Ctrl-C left the files alone" || { echo "FAILED: Ctrl-C left the files alone"; failures=$((failures + 1)); }

rows=$(screen 80 "$top" "$view" "$top/examples/expected/bulletin.pcb")
expect "velmox-view shows the bulletin's glyphs" \
  "$(sed 's/@X..//g' "$top/examples/expected/bulletin.pcb" | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed 's/ *$//')" \
  "$(head -n 19 <<< "$rows")"

# velmox-report: the progress row on standard error, "done." over the
# spinner, then the report as off a terminal; the cursor shown again.
rm -f "$scratch/example/"*; cp "$top/examples/VELMOX.INI" "$top/examples/sorvik.log" "$scratch/example/"
rows=$(screen 80 "$scratch/example" "$report" --hub cpmlink)
expect "velmox-report's progress row and table" "Reading sorvik.log ... done.
$(cd "$scratch/example" && "$report" --hub cpmlink)" "$(sed -n '/<ended>/q;p' <<< "$rows" | sed '$d')"
expect "the cursor after velmox-report" 1 "$(cat "$scratch/cursor")"

[ "$failures" -eq 0 ] && echo "all terminal checks passed" || { echo "$failures terminal checks failed"; exit 1; }
