#!/usr/bin/env bash
# The task panel and the host keys in a real terminal: tmux runs clocktst in a detached pane of
# 120 x 40 (the panel right of the screen), 80 x 36 (below it) and 80 x 26 (no room: hidden);
# host keys go in with send-keys, the screen comes back with capture-pane.
#   panel_test.sh CLOCKTST     exit 77 (skipped) without tmux
set -uo pipefail
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
CLOCKTST=$(realpath "$1")
export LC_ALL=C.UTF-8  # the screen's glyphs are several bytes each: columns are characters

source "$(dirname "$0")/../tmux_session.sh"

start() {  # start COLUMNS ROWS ARGS...
  local columns=$1 rows=$2
  shift 2
  new_server
  rm -f "$W"/rc
  tm -u new-session -d -s con -x "$columns" -y "$rows" -c "$W" -e LANG=C.UTF-8 \
    "$CLOCKTST $*; echo \$? >$W/rc; tmux -S $S wait-for -S con-done; exec cat"
}
panel() { screen | sed 's/^.\{81\}//'; }  # the columns right of the PC's screen and the gap
gone() {  # gone REGEX [SECONDS]
  local deadline=$((SECONDS + ${2:-10}))
  while screen | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
ended() {  # ended STATUS WHAT
  timeout 15 tmux -S "$S" wait-for con-done || { fail "$2: the program did not end"; return; }
  [[ $(cat "$W/rc") == "$1" ]] || fail "$2: exit status $(cat "$W/rc"), expected $1"
}
host() { tm send-keys -t "$T" C-]; tm send-keys -t "$T" "$@"; }

# 120 x 40: the panel right of the screen, one row per task, and it updates.
start 120 40 -- 1 1 100000
wait_for '^.{81}tasks 1  ticks/s' || fail "120 x 40: the panel's header"
wait_for 'Ctrl-\] h: host keys' || fail "120 x 40: the first screen names the host prefix"
screen | sed -n 26p | grep -q 'Keys: A C D K L M Q S T U' || fail "120 x 40: the status bar's keys"
tm send-keys -t "$T" L
wait_for '^.{81}tasks 2 ' || fail "120 x 40: a second task"
tm send-keys -t "$T" L
wait_for '^.{81}tasks 3 ' || fail "120 x 40: a third task"
# Each row: slot, state, slice/ticks left, share, switches a second, stack (the share and the
# switches once a second has been seen).
for slot in 0 1 2; do
  wait_for "^.{81} $slot (running|ready) +[45]/[0-9]+ +[0-9]+ +[0-9]+ +" 5 ||
    fail "120 x 40: the row of slot $slot"
done
panel | grep -Eq '^ 1 (running|ready) +5/[0-9]+ +[0-9]+ +[0-9]+ +[0-9.]+K' ||
  fail "120 x 40: the walker's stack high-water mark"
before=$(panel)
sleep 1.5
[[ $(panel) != "$before" ]] || fail "120 x 40: the panel does not update"

# Pause: the processor is parked, nothing moves; a step moves it by a few ticks and parks it
# again; resumed, it goes on.
host p
wait_for '^.{81}PAUSED' || fail "pause: the panel says so"
sleep 0.3
first=$(screen | head -25; panel)
sleep 1
[[ $(screen | head -25; panel) == "$first" ]] || fail "pause: the screen or the panel still moves"
host 7 s
wait_for 'stepping 7 ticks' 5 || fail "step: the status row says so"
sleep 0.5
stepped=$(screen | head -25; panel)
[[ $stepped != "$first" ]] || fail "step: nothing moved"
sleep 1
[[ $(screen | head -25; panel) == "$stepped" ]] || fail "step: the processor did not park again"
host p
gone '^.{81}PAUSED' || fail "resume: still paused"
resumed=$(screen | head -25)
sleep 0.5
[[ $(screen | head -25) != "$resumed" ]] || fail "resume: the walkers do not walk"

# The host keys' list, closed by a key that the PC does not get; the panel hidden and shown.
host h
wait_for 'Host keys \(the PC never sees them\)' || fail "help: the list of host keys"
tm send-keys -t "$T" L
gone 'Host keys \(the PC never sees them\)' || fail "help: a key closes it"
sleep 0.5
wait_for '^.{81}tasks 3 ' || fail "help: the key that closed it started a task"
host t
wait_for 'recording the trace from now' 5 || fail "Ctrl-] t: the first starts recording"
sleep 0.3
host t
wait_for 'trace written to clocktst-trace.json' 5 || fail "Ctrl-] t: the status row says so"
grep -q '"thread_name"' "$W/clocktst-trace.json" || fail "Ctrl-] t: no trace in clocktst-trace.json"
host v
gone '^.{81}tasks 3 ' || fail "panel: Ctrl-] v hides it"
host v
wait_for '^.{81}tasks 3 ' || fail "panel: Ctrl-] v shows it again"
host q
ended 0 "Ctrl-] q"

# A signal that ends the console while the processor is paused: it is let go and leaves through
# its exit handlers.
start 120 40 -- 1 1 100000
wait_for '^.{81}tasks 1 ' || fail "paused end: the panel"
host p
wait_for '^.{81}PAUSED' || fail "paused end: paused"
tm send-keys -t "$T" C-c
ended 130 "Ctrl-C while paused"

# 80 x 36: the panel below the screen and its status row.
start 80 36 -- 1 1 100000
wait_for '^tasks 1  ticks/s' || fail "80 x 36: the panel's header"
screen | sed -n 27p | grep -q '^tasks 1' || fail "80 x 36: the panel starts under the status row"
tm send-keys -t "$T" L
wait_for '^ 1 (running|ready) ' || fail "80 x 36: the walker's row"
tm send-keys -t "$T" q
ended 0 "80 x 36: Q"

# 80 x 26: no room, no panel; the status bar still names the host prefix.
start 80 26 -- 1 1 100000
wait_for 'Keys: A C D K L M Q S T U \| ticks/s' || fail "80 x 26: the status bar"
tm send-keys -t "$T" L
sleep 1
screen | grep -q 'sl state' && fail "80 x 26: a panel is shown"
# The prefix is named when the bar has room for it (lost ticks, shown only when there are any,
# take that room).
screen | grep -Eq 'Ctrl-\] h|  lost [0-9]+ *$' || fail "80 x 26: the status bar names the host prefix"
tm send-keys -t "$T" q
ended 0 "80 x 26: Q"

((failures == 0)) || exit 1
echo "panel and host keys: all checks passed"
