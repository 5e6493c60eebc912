#!/bin/bash
# Every way out of the real console: Q, Ctrl-C, SIGTERM and SIGHUP with walkers and a disk task
# running, then every other signal whose default ends the process (the machine's own SIGALRM and
# SIGUSR1 aside) and the faults, sent to the process; the stop signals (restored while stopped,
# redrawn when continued); a terminal too small for the screen (its notice, Q still quits). tmux runs clocktst in a detached 80 x 25
# pane on a private server; a small wrapper in the pane records how the console ended (its exit
# status, or the signal that killed it) and the shell records the terminal settings. The checks:
# the console left through its own exit path (exit status 0 after Q, 128 + the signal after
# Ctrl-C, SIGTERM and SIGHUP, whose exit handlers remove the kernel; only the crash ends by its
# signal, re-raised after the terminal was restored), the terminal settings as before (stty -g),
# the normal screen, the cursor visible, the keypad back in normal mode, nothing on standard
# error, and after Q the farewell standing in the shell's screen.
#   ways_out.sh CLOCKTST     exit 77 (skipped) without tmux
set -u
CLOCKTST=$1
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }
TMUX_EXTRA_CONF='set -g status off'
TMUX_FORMAT_WAIT=20  # a cold first start on a busy machine is slow
source "$(dirname "$0")/../tmux_session.sh"

# Runs the console, writes its pid to $1 and, when it has ended, "exit N" or "signal N" to $2.
WRAP='my ($pidfile, $endfile, @cmd) = @ARGV; my $p = fork;
if (!$p) { open(my $f, ">", $pidfile); print $f "$$\n"; close $f; exec @cmd; exit 127 }
$SIG{INT} = $SIG{TERM} = $SIG{HUP} = "IGNORE"; waitpid($p, 0);
open(my $e, ">", $endfile); print $e (($? & 127) ? "signal " . ($? & 127) : "exit " . ($? >> 8)), "\n";'
printf '%s' "$WRAP" >"$W/wrap.pl"

start() {  # start ROWS: the console in a fresh server, debug display on, fast clock, long walks
  new_server
  rm -f "$W"/tty0 "$W"/tty1 "$W"/end "$W"/pid "$W"/err
  tm -u new-session -d -s con -x 80 -y "$1" -c "$W" -e LANG=C.UTF-8 \
    "ulimit -c 0; stty -g >$W/tty0; perl $W/wrap.pl $W/pid $W/end $CLOCKTST 1 1 2000000 2>$W/err; stty -g >$W/tty1; tmux -S $S wait-for -S con-done; exec cat"
}
restored() {  # restored HOW: the terminal as the shell had it
  cmp -s "$W/tty0" "$W/tty1" || fail "$1: terminal settings not restored"
  wait_fmt '#{alternate_on}' 0 || fail "$1: still on the alternate screen"
  wait_fmt '#{cursor_flag}' 1 || fail "$1: cursor not visible"
  wait_fmt '#{keypad_flag}' 0 || fail "$1: keypad left in application mode"
  # Under emulation (the cross build's run under qemu-user) the emulator itself reports the
  # signal that ended the program: that line is the emulator's, not the console's.
  sed -i '/^qemu: uncaught target signal /d' "$W/err"
  [[ -s $W/err ]] && fail "$1: standard error: $(head -c 300 "$W/err")"
  return 0
}
ended() {  # ended HOW EXPECTED
  timeout 30 tmux -S "$S" wait-for con-done || { fail "$1: the console did not end"; return 1; }
  [[ $(cat "$W/end") == "$2" ]] || fail "$1: ended by $(cat "$W/end"), expected $2"
}

for way in "Q:exit 0" "C-c:exit 130" "TERM:exit 143" "HUP:exit 129" "SEGV:signal 11"; do
  how=${way%%:*}
  expected=${way##*:}
  start 25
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
  ended "$how" "$expected" || continue
  restored "$how"
  # What the console wrote on its screen's standard output reaches the shell's screen after it.
  [[ $how == Q ]] && { wait_for 'Bye \.\.' 5 || fail "Q: no farewell on the shell's screen"; }
  echo "way out $how: $(cat "$W/end"), terminal restored"
done

# Every other signal from outside whose default ends the process: the exit path, 128 + N; the
# faults sent from outside: their own default action after the restore.
for way in QUIT:131 USR2:140 XCPU:152 VTALRM:154 PROF:155 IO:157 PWR:158 STKFLT:144 RTMIN:162 \
           RTMAX:192 BUS:s7 FPE:s8 ILL:s4 ABRT:s6 TRAP:s5 SYS:s31; do
  how=${way%%:*}
  code=${way##*:}
  [[ $code == s* ]] && expected="signal ${code#s}" || expected="exit $code"
  # qemu-user maps the program's real-time signals onto host signals of its own choosing: sent
  # from outside by number they reach the emulated console as other signals, or not at all.
  if [[ -n ${CLOCKTST_UNDER_EMULATION:-} && $how == RT* ]]; then
    echo "way out $how: not tried under emulation"
    continue
  fi
  start 26  # a row for the status bar, which counts the tasks
  wait_fmt '#{alternate_on}' 1 || fail "$how: the console did not take the screen"
  tm send-keys -t "$T" L
  wait_for 'tasks 2' 20 || fail "$how: no walker running"
  kill -"$how" "$(cat "$W/pid")"
  ended "$how" "$expected" || continue
  restored "$how"
  echo "way out $how: $(cat "$W/end"), terminal restored"
done

# The stop signals: the terminal is the shell's while the console is stopped, the screen comes
# back when it is continued, and Q still ends it.
for how in TSTP TTIN TTOU; do
  start 26  # a row for the status bar, which counts the tasks
  wait_fmt '#{alternate_on}' 1 || fail "$how: the console did not take the screen"
  tm send-keys -t "$T" L
  wait_for 'tasks 2' 20 || fail "$how: no walker running"
  pid=$(cat "$W/pid")
  kill -"$how" "$pid"
  deadline=$((SECONDS + 10))
  until [[ $(ps -o stat= -p "$pid") == T* ]]; do ((SECONDS < deadline)) || break; sleep 0.05; done
  [[ $(ps -o stat= -p "$pid") == T* ]] || fail "$how: not stopped"
  wait_fmt '#{alternate_on}' 0 || fail "$how: still on the alternate screen while stopped"
  wait_fmt '#{cursor_flag}' 1 || fail "$how: cursor hidden while stopped"
  stopped_tty=$(stty -g <"$(tm display -p -t "$T" '#{pane_tty}')")
  [[ $stopped_tty == $(cat "$W/tty0") ]] ||
    fail "$how: terminal settings not the shell's while stopped: $stopped_tty, not $(cat "$W/tty0")"
  kill -CONT "$pid"
  wait_fmt '#{alternate_on}' 1 || fail "$how: the screen did not come back after SIGCONT"
  wait_for 'tasks 2' 10 || fail "$how: not redrawn after SIGCONT"
  tm send-keys -t "$T" Q
  ended "$how" "exit 0" || continue
  restored "$how"
  echo "stop $how: restored while stopped, redrawn on SIGCONT"
done

# 80 x 24: the notice says what is needed, that Q still quits and how to get 25 rows.
start 24
wait_for 'Terminal too small: 80 x 25 needed, have 80 x 24' 20 || fail "80 x 24: no notice"
wait_for 'Q still quits' 5 || fail "80 x 24: the notice does not say that Q quits"
wait_for 'For 25 rows' 5 || fail "80 x 24: the notice does not say how to get 25 rows"
tm send-keys -t "$T" Q
ended "80 x 24" "exit 0" && restored "80 x 24" && echo "too small: notice shown, Q quit"

((failures == 0)) && echo "ways out: all passed" || echo "ways out: $failures failed"
((failures == 0))
