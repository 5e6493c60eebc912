#!/bin/bash
# Every way out of the real console, with walkers and a disk task running: Q, Ctrl-C, SIGTERM,
# SIGHUP and a crash (SIGSEGV sent to the process). tmux runs clocktst in a detached 80 x 25
# pane on a private server; a small wrapper in the pane records how the console ended (its exit
# status, or the signal that killed it) and the shell records the terminal settings. The checks:
# the console left through its own exit path (exit status 0 after Q, 128 + the signal after
# Ctrl-C, SIGTERM and SIGHUP, whose exit handlers remove the kernel; only the crash ends by its
# signal, re-raised after the terminal was restored), the terminal settings as before (stty -g),
# the normal screen, the cursor visible, the keypad back in normal mode, nothing on standard
# error.
#   ways_out.sh CLOCKTST     exit 77 (skipped) without tmux
set -u
CLOCKTST=$1
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }
W=$(mktemp -d)
S=""
T=con:0.0
tm() { tmux -S "$S" -f "$W/tmux.conf" "$@"; }
printf 'set -g default-terminal tmux-256color\nset -g remain-on-exit on\nset -g history-limit 0\nset -g status off\n' >"$W/tmux.conf"
trap 'tm kill-server 2>/dev/null; rm -rf "$W"' EXIT
failures=0
runs=0
fail() {
  echo "FAIL: $*"
  tm capture-pane -p -t "$T" 2>/dev/null | sed 's/^/  | /'
  failures=$((failures + 1))
}
wait_for() {  # wait_for REGEX [SECONDS]
  local deadline=$((SECONDS + ${2:-10}))
  until tm capture-pane -p -t "$T" | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
wait_fmt() {  # wait_fmt FORMAT VALUE (20 s: a cold first start on a busy machine is slow)
  local deadline=$((SECONDS + 20))
  until [[ $(tm display -p -t "$T" "$1") == "$2" ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# Runs the console, writes its pid to $1 and, when it has ended, "exit N" or "signal N" to $2.
WRAP='my ($pidfile, $endfile, @cmd) = @ARGV; my $p = fork;
if (!$p) { open(my $f, ">", $pidfile); print $f "$$\n"; close $f; exec @cmd; exit 127 }
$SIG{INT} = $SIG{TERM} = $SIG{HUP} = "IGNORE"; waitpid($p, 0);
open(my $e, ">", $endfile); print $e (($? & 127) ? "signal " . ($? & 127) : "exit " . ($? >> 8)), "\n";'
printf '%s' "$WRAP" >"$W/wrap.pl"

for way in "Q:exit 0" "C-c:exit 130" "TERM:exit 143" "HUP:exit 129" "SEGV:signal 11"; do
  how=${way%%:*}
  expected=${way##*:}
  [[ -n $S ]] && tm kill-server 2>/dev/null
  runs=$((runs + 1))
  S="$W/tmux.$runs.sock"
  rm -f "$W"/tty0 "$W"/tty1 "$W"/end "$W"/pid "$W"/err
  # Debug display on, fast clock, long walks.
  tm -u new-session -d -s con -x 80 -y 25 -c "$W" -e LANG=C.UTF-8 \
    "stty -g >$W/tty0; perl $W/wrap.pl $W/pid $W/end $CLOCKTST 1 1 2000000 2>$W/err; stty -g >$W/tty1; tmux -S $S wait-for -S con-done; exec cat"
  wait_fmt '#{alternate_on}' 1 || fail "$how: the console did not take the screen"
  for k in L L M; do tm send-keys -t "$T" "$k"; sleep 0.2; done
  # The walkers' trails cover their own labels within moments, so ask the console: the status
  # box of slot 1 (tasks stand still while it is open) shows the walker active.
  tm send-keys -t "$T" T; sleep 0.2; tm send-keys -t "$T" 1; sleep 0.2; tm send-keys -t "$T" Enter
  wait_for 'Task active : +1' 20 || fail "$how: no walker running"
  tm send-keys -t "$T" Escape
  sleep 0.2
  case $how in
    Q | C-c) tm send-keys -t "$T" "$how" ;;
    *) kill -"$how" "$(cat "$W/pid")" ;;
  esac
  timeout 30 tmux -S "$S" wait-for con-done || { fail "$how: the console did not end"; continue; }
  [[ $(cat "$W/end") == "$expected" ]] || fail "$how: ended by $(cat "$W/end"), expected $expected"
  cmp -s "$W/tty0" "$W/tty1" || fail "$how: terminal settings not restored"
  wait_fmt '#{alternate_on}' 0 || fail "$how: still on the alternate screen"
  wait_fmt '#{cursor_flag}' 1 || fail "$how: cursor not visible"
  wait_fmt '#{keypad_flag}' 0 || fail "$how: keypad left in application mode"
  # Under emulation (the cross build's run under qemu-user) the emulator itself reports the
  # signal that ended the program: that line is the emulator's, not the console's.
  sed -i '/^qemu: uncaught target signal /d' "$W/err"
  [[ -s $W/err ]] && fail "$how: standard error: $(head -c 300 "$W/err")"
  echo "way out $how: $(cat "$W/end"), terminal restored"
done

((failures == 0)) && echo "ways out: all passed" || echo "ways out: $failures failed"
((failures == 0))
