#!/usr/bin/env bash
# Whole runs of ages.exe in Wine's console, shown in a tmux pane of 80 x 25
# cells on a private tmux server and read back with capture-pane.
#
# console-run.sh CASE AGES_EXE WINE_LOADER WINE_PREFIX CONSOLE_PROBE_EXE
#   walk      the banner and the last progress text; the run ends with 0
#   failure   a record that fails the type check: the report, the key
#             prompt, and an arrow key (one key) that ends the run with 13
#   break     Ctrl+C during the walk: *Break* after the progress text, the
#             prompt, a key, and the status Wine gives a program that
#             Ctrl+C ended (STATUS_CONTROL_C_EXIT, 0xC000013A: a Unix
#             parent sees its low byte, 58; Windows' cmd sees the whole
#             code in ERRORLEVEL)
#   resize    the probe makes the console's window 40 x 10 during the walk,
#             spoils every cell of the console, and gives the window its
#             size back: the run paints its whole screen again, so the
#             console holds the banner and the last progress text and no
#             spoiled cell. The console's cells are read from the console
#             itself: Wine's drawing of its console on the terminal is not
#             redrawn right after a resize of the window (a cell short in
#             the progress row), which no console of Windows shares.
# Every case checks that the console's modes and code page are put back:
# ages.exe runs under a probe on the same console, which writes them down
# before and after it (ConsoleProbe.cc).
set -uo pipefail
case_name=$1
ages=$2
loader=$3
prefix=$4
probe=$5
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 0; }

export WINEPREFIX=$prefix WINEDEBUG=-all
board=$(mktemp -d)
socket=ages-console-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$board"' EXIT
prompt="Hit any key to return to system"

fail() {
  echo "console run ($case_name): $*" >&2
  echo "--- the pane:" >&2
  tmux -L "$socket" capture-pane -p -t ages >&2
  exit 1
}

# A user record of 1567 bytes born in the year's two digits: a name, and at
# offset 108 the birth date as a length byte and "01-15-YY".
record() {
  python3 -c 'import sys; r = bytearray(1567); r[0:10] = b"USER NAME "; d = b"\x0801-15-" + sys.argv[1].encode()[:2]; r[108:108+len(d)] = d; sys.stdout.buffer.write(bytes(r))' "$1"
}

cp "$source_dir/examples/ages.cfg" "$board/ages.cfg"
mkdir "$board/DATA"
case $case_name in
  walk) cp "$(dirname "$ages")/example-board/DATA/USERS.DAT" "$board/DATA/USERS.DAT" ;;
  failure)
    for i in $(seq 1 15); do record 80; done >"$board/DATA/USERS.DAT"
    record "%1" >>"$board/DATA/USERS.DAT"
    ;;
  break) truncate -s $((2700000 * 1567)) "$board/DATA/USERS.DAT" ;;
  resize) truncate -s $((150000 * 1567)) "$board/DATA/USERS.DAT" ;;
  *) echo "no case $case_name" >&2; exit 2 ;;
esac

# The pane runs ages.exe under the probe, then writes its status and waits.
# Wine's console leaves the pane's own terminal its signal keys and their
# echo: Ctrl+C typed there is echoed as "^C" at the terminal's cursor, in
# cells Wine's console then takes to be unchanged. A Windows console shows
# no such echo, so the terminal's echo of control keys is off here.
probe_options=
[ "$case_name" = resize ] && probe_options="--resize-after 2000"
tmux -L "$socket" -f /dev/null new-session -d -s ages -x 80 -y 25 \
  "cd '$board' && stty -echoctl && '$loader' '$probe' modes.txt $probe_options '$ages'; echo \"status=\$?\" >'$board/status'; sleep 600"

pane() { tmux -L "$socket" capture-pane -p -t ages; }
row() { pane | sed -n "${1}p"; }
wait_for() { # wait_for SECONDS COMMAND...
  local limit=$(($1 * 10)); shift
  for _ in $(seq 1 "$limit"); do "$@" && return 0; sleep 0.1; done
  return 1
}
has_prompt() { pane | grep -q "$prompt"; }
ended() { [ -f "$board/status" ]; }
status() { sed 's/status=//' "$board/status"; }

case $case_name in
  walk)
    wait_for 60 ended || fail "the run did not end"
    [ "$(status)" = 0 ] || fail "status $(status)"
    row 6 | grep -q "^ *Quimbrel User Age Profiler" || fail "no banner"
    [ "$(row 12 | cut -c30-50)" = "Processing User: 3000" ] || fail "no last progress text"
    pane | grep -q '9H\|\[1' && fail "a sequence shows as text"
    [ -s "$board/AGES.ANS" ] || fail "no chart"
    ;;
  failure)
    wait_for 60 has_prompt || fail "no key prompt"
    ended && fail "the run ended before a key"
    [ "$(row 12 | cut -c30-49)" = "Processing User: 10" ] || fail "no progress text"
    pane | grep -q "^Type mismatch" || fail "no report"
    tmux -L "$socket" send-keys -t ages Up
    wait_for 30 ended || fail "the arrow key did not end the run"
    [ "$(status)" = 13 ] || fail "status $(status)"
    # One key: the arrow's bytes are not left for the shell after it.
    pane | grep -q '\[A' && fail "the arrow key's bytes were left over"
    ;;
  break)
    wait_for 60 bash -c "tmux -L '$socket' capture-pane -p -t ages | grep -q 'Processing User: '" ||
      fail "no progress text"
    tmux -L "$socket" send-keys -t ages C-c
    wait_for 120 has_prompt || fail "no key prompt after the break"
    row 12 | grep -q "Processing User: [0-9]* \*Break\*" || fail "no *Break* after the progress text"
    ended && fail "the run ended before a key"
    tmux -L "$socket" send-keys -t ages x
    wait_for 30 ended || fail "the key did not end the run"
    [ "$(status)" = 58 ] || fail "status $(status), not STATUS_CONTROL_C_EXIT's"
    ;;
  resize)
    wait_for 240 ended || fail "the run did not end"
    [ "$(status)" = 0 ] || fail "status $(status)"
    console_row() { sed -n "$((3 + $1))p" "$board/modes.txt"; }
    [ "$(sed -n 3p "$board/modes.txt")" = "resized while running" ] ||
      fail "the window was not resized during the run: $(sed -n 3p "$board/modes.txt")"
    grep -q X "$board/modes.txt" && fail "spoiled cells left: $(grep -n X "$board/modes.txt" | head -3)"
    [ "$(console_row 6 | sed 's/ *$//')" = "$(printf '%26s' '')Quimbrel User Age Profiler" ] ||
      fail "no banner on the console: $(console_row 6)"
    [ "$(console_row 12 | sed 's/ *$//')" = "$(printf '%29s' '')Processing User: 150000" ] ||
      fail "no last progress text on the console: $(console_row 12)"
    ;;
esac
[ -f "$board/modes.txt" ] || fail "the probe wrote nothing"
[ "$(sed -n 1p "$board/modes.txt")" = "$(sed -n 2p "$board/modes.txt")" ] ||
  fail "the console was not put back: $(tr '\n' ';' <"$board/modes.txt")"
echo "console run ($case_name): passed"
