#!/bin/bash
# The debugger's backtraces on the stacks of the kernel's tasks, each of which must end cleanly
# (no unreadable frame, no complaint about the stack) at the frame where the stack began:
#   - in a task's function just started: down through the kernel's start of the task to the
#     stack switch's first frame;
#   - in the tick handler that ends the task's slice: through the host's signal frame (or the
#     point where the task let a waiting tick in) into the task's own code, and on to its first
#     frame;
#   - inside the stack switch, with the next task's stack already loaded: the code being resumed,
#     down to that stack's first frame (a started task) or main (the console itself).
#   task_backtrace.sh CLOCKTST [EMULATOR...]
# With an emulator (a cross build's run under qemu-user) the program runs under the emulator's
# debugger stub and gdb-multiarch attaches to it; the emulated processor has no SVE there, whose
# signal-frame record this gdb cannot read from the emulator. Exit 77 (skipped) without the
# debugger.
set -u
clocktst=$1
shift
work=$(mktemp -d)
stub=""
trap '[[ -n $stub ]] && kill "$stub" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
# The leak checker of a sanitizer build cannot run under a tracer; the rest of it can.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
gdb=gdb
(($#)) && gdb=gdb-multiarch
command -v $gdb >/dev/null || { echo "$gdb missing: skipped"; exit 77; }

# The instruction after the one that loads the next stack pointer in pc_stack_switch.
loaded=$($gdb -nx -batch -ex "file $clocktst" -ex 'x/60i pc_stack_switch' 2>/dev/null |
  awk '/mov[ \t]+(sp, x1|%rsi,%rsp)/ {found = 1; next} found {print; exit}' |
  grep -o '<pc_stack_switch+[0-9]*>' | tr -d '<>')
[[ -n $loaded ]] || { echo "FAIL: no stack pointer load found in pc_stack_switch"; exit 1; }

keys='L{wait 1500}Q'
go=continue  # the emulator's stub has started the program; natively gdb starts it
(($#)) || go=run
commands=(-ex 'handle SIGALRM nostop noprint pass' -ex 'handle SIGUSR1 nostop noprint pass'
  -ex 'break SimpleTask' -ex $go -ex 'echo @started\n' -ex bt
  -ex delete -ex 'break choose_and_switch' -ex continue -ex 'echo @slice_end\n' -ex bt
  -ex delete -ex "break *$loaded" -ex continue -ex 'echo @in_switch\n' -ex bt -ex kill)
if (($#)); then
  "$@" -cpu max,sve=off -g "$work/stub" "$clocktst" --headless --keys "$keys" 1 >/dev/null 2>&1 &
  stub=$!
  for _ in $(seq 100); do [[ -S $work/stub ]] && break; sleep 0.1; done
  out=$(timeout 120 $gdb -nx -batch -ex 'set sysroot /' -ex "file $clocktst" \
    -ex "target remote $work/stub" "${commands[@]}" 2>&1)
else
  out=$(timeout 120 $gdb -nx -batch "${commands[@]}" --args "$clocktst" --headless --keys "$keys" 1 2>&1)
fi
if grep -q 'ptrace: Operation not permitted' <<<"$out"; then
  echo "tracing not permitted here: skipped"
  exit 77
fi

failures=0
# check NAME FIRST LAST [MUST_CONTAIN...]: the backtrace printed after "@NAME".
check() {
  local name=$1 first=$2 last=$3
  shift 3
  local trace
  trace=$(awk -v mark="@$name" '$0 == mark {on = 1; next} /^@/ {on = 0} on' <<<"$out")
  local frames
  frames=$(grep -E '^#[0-9]+ ' <<<"$trace")
  local why=""
  if [[ -z $frames ]]; then why="no backtrace"
  elif grep -Eq 'corrupt stack|Backtrace stopped' <<<"$trace"; then why="it does not end cleanly"
  elif grep -q ' in ?? ' <<<"$frames"; then why="a frame the debugger cannot name"
  elif ! grep -Eq "$first" <<<"$(head -n 1 <<<"$frames")"; then why="it does not begin in $first"
  elif ! grep -Eq "$last" <<<"$(tail -n 1 <<<"$frames")"; then why="it does not end at $last"
  else
    for part in "$@"; do
      grep -qF -- "$part" <<<"$trace" || { why="$part is missing"; break; }
    done
  fi
  if [[ -n $why ]]; then
    echo "FAIL: backtrace $name: $why"
    sed 's/^/  | /' <<<"${trace:-$out}" | tail -25
    failures=$((failures + 1))
  else
    echo "backtrace $name: $(wc -l <<<"$frames") frames, ends at $(tail -n 1 <<<"$frames" | grep -Eo "$last")"
  fi
}
check started 'SimpleTask' ' pc_stack_start ' run_new_task first_frame
check slice_end 'choose_and_switch' ' pc_stack_start ' SimpleTask run_new_task
# In the middle of the switch the backtrace is the main program's: it ends at main, or, where
# the optimiser has made main's call a jump, at the start of the host thread (_start).
check in_switch 'pc_stack_switch' ' (pc_stack_start|main|_start) '
((failures == 0))
