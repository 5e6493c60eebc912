#!/usr/bin/env bash
# The terminal front end in a real terminal: tmux runs the program in a detached 80 x 25 (or
# 80 x 26) pane on a private server socket; keys go in with send-keys, the screen comes back with
# capture-pane, and every run checks that the terminal is restored afterwards (stty settings
# equal before and after, normal screen, cursor visible).
#   terminal_test.sh KEY_ECHO [CLOCKTST]     exit 77 (skipped) without tmux
set -uo pipefail
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
KEY_ECHO=$(realpath "$1")
CLOCKTST=${2:+$(realpath "$2")}

source "$(dirname "$0")/../tmux_session.sh"

# start ROWS COMMAND...: a fresh server with the program in its pane. The pane's shell records
# the terminal settings before and after and the exit status, then stays open for the checks.
start() {
  local rows=$1
  shift
  new_server
  rm -f "$W"/tty0 "$W"/tty1 "$W"/rc "$W"/pid "$W"/mark "$W"/raw.out
  tm -u new-session -d -s con -x 80 -y "$rows" -c "$W" -e LANG=C.UTF-8 \
    "stty -g >$W/tty0; sh -c 'echo \$\$ >$W/pid; exec \"\$@\"' run $*; echo \$? >$W/rc; stty -g >$W/tty1; tmux -S $S wait-for -S con-done; exec cat"
  tm pipe-pane -O -t "$T" "cat >$W/raw.out"
}
key() {  # key TMUX-KEY EXPECTED-BIOS-CODE
  tm send-keys -t "$T" "$1"
  wait_for "last key: $2h" 5 || fail "key $1 should reach the program as $2h"
}
ended() {  # ended STATUS WHAT: the program ended with STATUS and the terminal is as it was
  timeout 15 tmux -S "$S" wait-for con-done || { fail "$2: the program did not end"; return; }
  [[ $(cat "$W/rc") == "$1" ]] || fail "$2: exit status $(cat "$W/rc"), expected $1"
  cmp -s "$W/tty0" "$W/tty1" || fail "$2: terminal settings not restored"
  wait_fmt '#{alternate_on}' 0 || fail "$2: still on the alternate screen"
  wait_fmt '#{cursor_flag}' 1 || fail "$2: cursor not visible"
}
marked() { [[ -f $W/mark ]] || fail "$1: the exit handler did not run"; }

# Keys reach the program as BIOS codes; code page 437 glyphs are drawn; the cursor's shape.
start 25 env KEY_ECHO_MARK="$W/mark" "$KEY_ECHO"
wait_for 'READY ╔═╗ ☺' || { fail "the program's first screen"; exit 1; }
for pair in Home:4700 End:4F00 IC:5200 DC:5300 PPage:4900 NPage:5100 Up:4800 Down:5000 \
  Left:4B00 Right:4D00 F1:3B00 F10:4400 F12:8600 Enter:1C0D Escape:011B BSpace:0E08 Tab:0F09 \
  a:1E61 A:1E41 C-a:1E01 M-x:2D00; do
  key "${pair%%:*}" "${pair##*:}"
done
tm send-keys -t "$T" 1
wait_for 'last key: 0231h' && sleep 0.3
grep -q $'\e\\[1 q' "$W/raw.out" || fail "solid cursor: no DECSCUSR 1"
tm send-keys -t "$T" 2
wait_for 'last key: 0332h' && sleep 0.3
grep -q $'\e\\[3 q' "$W/raw.out" || fail "normal cursor: no DECSCUSR 3"
tm send-keys -t "$T" 0
wait_fmt '#{cursor_flag}' 0 || fail "hidden cursor still shown"
tm send-keys -t "$T" q
ended 0 "q"
marked "q"

# Every other way out runs the exit handlers (but a crash) and restores the terminal.
for way in C-c:130 TERM:143 HUP:129 e:5 c:139; do
  how=${way%%:*}
  start 25 env KEY_ECHO_MARK="$W/mark" "$KEY_ECHO"
  wait_for 'READY' || fail "$how: the program's first screen"
  case $how in
    C-c | e | c) tm send-keys -t "$T" "$how" ;;
    *) kill -"$how" "$(cat "$W/pid")" ;;
  esac
  ended "${way##*:}" "$how"
  [[ $how == c ]] || marked "$how"
done

# Messages on standard error wait until the terminal is restored, and then appear.
start 25 env KEY_ECHO_MARK="$W/mark" "$KEY_ECHO"
wait_for 'READY' || fail "diagnostic: the program's first screen"
tm send-keys -t "$T" d
wait_for 'last key: 2064h' || fail "diagnostic: key d"
tm capture-pane -p -t "$T" | grep -q 'pc: a diagnostic' && fail "diagnostic drawn over the screen"
tm send-keys -t "$T" q
ended 0 "q after a diagnostic"
wait_for '^pc: a diagnostic while the screen is shown$' || fail "diagnostic shown after the end"
start 25 env KEY_ECHO_MARK="$W/mark" "$KEY_ECHO"
wait_for 'READY' || fail "fatal: the program's first screen"
tm send-keys -t "$T" f
ended 70 "fatal stop"
wait_for '^clocktst: a fatal stop$' || fail "the fatal stop's message after the restore"

# A terminal smaller than the PC's screen gets a message until it is resized; the status bar
# takes the row under the screen when there is one.
start 26 env KEY_ECHO_MARK="$W/mark" "$KEY_ECHO"
wait_for 'READY' || fail "resize: the program's first screen"
wait_for 'Keys: A C D K L M Q S T U \| ticks/s' || fail "status bar in row 26"
tm resize-window -t con -x 60 -y 20
wait_for 'Terminal too small: 80 x 25 needed, have 60 x 20' || fail "too-small message"
tm resize-window -t con -x 80 -y 25
wait_for 'READY ╔═╗' || fail "screen redrawn after resize"
tm send-keys -t "$T" q
ended 0 "q after resize"

# The console itself: a dialog, and the line editor's Home, Del and Ins in the slot dialog.
if [[ -n $CLOCKTST ]]; then
  start 25 "$CLOCKTST"
  sleep 0.5
  tm send-keys -t "$T" T
  wait_for 'Enter task index \(1 - 0\)' || fail "console: T opens the slot dialog"
  wait_for 'Dialog Window' || fail "console: the dialog's frame"
  for k in 3 4 Home DC; do tm send-keys -t "$T" "$k"; sleep 0.2; done
  wait_for 'Enter task index \(1 - 0\) +4 ' || fail "console: Home and Del in the line editor"
  for k in IC 7; do tm send-keys -t "$T" "$k"; sleep 0.2; done
  wait_for 'Enter task index \(1 - 0\) +7 ' || fail "console: Ins switches to overwrite"
  tm send-keys -t "$T" Escape
  sleep 0.3
  # A frame goes to the terminal in one write: the front end's thread (the one thread that is
  # not the processor) writes once for the dialog that an unassigned key opens (twice when a
  # publish came between the frame's drawing and the text's).
  pid=$(cat "$W/pid")
  front_end=$(ls "/proc/$pid/task" | grep -vx "$pid" | head -n 1)
  writes() { awk '/^syscw:/ {print $2}' "/proc/$pid/task/$front_end/io"; }
  before=$(writes)
  tm send-keys -t "$T" x
  wait_for 'Unrecognized command' || fail "console: an unassigned key's answer"
  sleep 0.3
  after=$(writes)
  ((after - before <= 2)) || fail "console: the answer took $((after - before)) writes"
  tm send-keys -t "$T" Space
  sleep 0.3
  tm send-keys -t "$T" Q
  ended 0 "console Q"
  start 25 "$CLOCKTST"
  sleep 0.5
  tm send-keys -t "$T" L
  sleep 0.5
  kill -TERM "$(cat "$W/pid")"
  ended 143 "console SIGTERM"
fi

((failures == 0)) && echo "terminal tests: all passed" || echo "terminal tests: $failures failed"
((failures == 0))
