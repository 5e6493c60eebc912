#!/bin/bash
# The debugger's view of the task slots (console/clocktst-gdb.py, loaded by gdb from beside the
# program): three walkers and a disk task under gdb -batch.
#   1. stopped where the disk task starts: "info slots" lists the five slots, the disk task
#      running; "slot 1" then "bt" walks a switched-out walker's stack from the switch routine
#      down to its own function;
#   2. continued with slot 1 still shown and one of its older frames selected (the hook of
#      continue puts the processor thread's own registers back first, not into that frame), then interrupted from outside with SIGINT once the disk task
#      has ended: "info slots" lists four slots, and "slot 1" or "slot 2" (whichever is not
#      running) with "bt" reaches the walker's own function.
# The machine's signals must pass silently: none may stop the program or be printed.
#   gdb_slots.sh CLOCKTST     exit 77 (skipped) without gdb, or where the host forbids tracing
set -u
command -v gdb >/dev/null || { echo "gdb missing: skipped"; exit 77; }
folder=$(cd "$(dirname "$1")" && pwd)
clocktst=$folder/$(basename "$1")
[[ -f $folder/clocktst-gdb.py ]] || { echo "FAIL: no clocktst-gdb.py beside $clocktst"; exit 1; }
work=$(mktemp -d)
gdb_pid=
cleanup() {
  [[ -n $gdb_pid ]] && kill "$gdb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# A walker that has surely started before the next key: the console has acted on the L once it
# has read the x after it (the snap waits for that), and while the x's message waits for its key
# (y) the fast clock's ticks start the walker. The message itself is no sign to wait for: the
# walker may tread on it before the player looks.
walker='Lx{snap walker.txt}{wait 100}y'

: >out.txt
timeout 150 gdb -nx -batch -iex "add-auto-load-safe-path $folder" \
  -ex 'break clocktst::DiskTask' -ex run \
  -ex 'echo ==== at the disk task\n' -ex 'info slots' -ex 'slot 1' -ex bt -ex 'up 3' \
  -ex 'delete' -ex 'echo ==== continued\n' -ex continue \
  -ex 'echo ==== interrupted\n' -ex 'info slots' -ex 'slot 1' -ex bt -ex 'slot 2' -ex bt -ex slot -ex kill \
  --args "$clocktst" --headless --keys "$walker$walker${walker}M{wait 600000}" -- 0 1 -1 \
  >out.txt 2>&1 &
gdb_pid=$!

# Stage 2 begins once gdb has said so; the disk task then ends, and the walkers walk on.
for ((i = 0; i < 600; i++)); do
  grep -q '^==== continued' out.txt && break
  grep -q 'ptrace: Operation not permitted' out.txt && { echo "tracing not permitted here: skipped"; exit 77; }
  kill -0 "$gdb_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^==== continued' out.txt || { echo "FAIL: gdb never reached the disk task"; cat out.txt; exit 1; }
# The disk task's file whole, then a moment for the tick that reaps the task.
for ((i = 0; i < 300; i++)); do
  [[ -f testfile.001 && $(stat -c %s testfile.001) -eq 6932 ]] && break
  sleep 0.1
done
sleep 1
program=$(cat "/proc/$gdb_pid/task/$gdb_pid/children" 2>/dev/null)
program=${program%% *}
[[ -n $program ]] || { echo "FAIL: no program under gdb"; cat out.txt; exit 1; }
kill -INT "$program"
wait "$gdb_pid"
gdb_pid=
out=$(cat out.txt)

fail() { echo "FAIL: $1"; echo "$out"; exit 1; }
stage() { sed -n "/^==== $1/,/^==== /p" <<<"$out"; }
first=$(stage 'at the disk task')
second=$(sed -n '/^==== continued/,$p' <<<"$out")

# 1: five slots, the console and three walkers switched out, the disk task running.
rows=$(grep -E '^[ *] +[0-9]+  ' <<<"$first")
[[ $(wc -l <<<"$rows") -eq 5 ]] || fail "info slots at the disk task does not list five slots"
grep -qE '^ +0  ready .* main program ' <<<"$rows" || fail "slot 0 is not the waiting console"
for s in 1 2 3; do
  grep -qE "^ +$s  ready .* 0x[0-9a-f]{16} .* clocktst::SimpleTask " <<<"$rows" ||
    fail "slot $s is not a switched-out walker"
done
grep -qE '^\* +4  running .* clocktst::DiskTask +clocktst::DiskTask$' <<<"$rows" ||
  fail "slot 4 is not the running disk task"
grep -q '^#0  pc_stack_switch ()' <<<"$first" || fail "slot 1's backtrace does not start at the switch"
grep -qE '^#[0-9]+ .*\(anonymous namespace\)::(choose_and_switch|start_pending_task) \(\)' <<<"$first" ||
  fail "slot 1's backtrace does not pass the tick handler's switch"
grep -qE '^#[0-9]+ .*clocktst::SimpleTask \(\)' <<<"$first" ||
  fail "slot 1's backtrace does not reach the walker's own function"

# 2: stopped by the SIGINT from outside; the disk task has ended and gone.
grep -q 'received signal SIGINT' <<<"$second" || fail "the program did not stop on SIGINT"
rows=$(grep -E '^[ *] +[0-9]+  ' <<<"$second")
[[ $(wc -l <<<"$rows") -eq 4 ]] || fail "info slots after the disk task does not list four slots"
for s in 1 2 3; do
  grep -qE "^[ *] +$s  [a-z]+ .* clocktst::SimpleTask " <<<"$rows" || fail "slot $s is no walker"
done
# One of slots 1 and 2 at least is switched out (one task at a time runs).
grep -qE '^Slot [12] \(ready\), as it was switched out:' <<<"$second" ||
  fail "neither slot 1 nor slot 2 was shown switched out"
grep -qE '^#[0-9]+ .*clocktst::SimpleTask \(\)' <<<"$second" ||
  fail "no backtrace after the SIGINT reaches the walker's own function"
[[ -f testfile.001 ]] || fail "the disk task left no test file"
[[ $(stat -c %s testfile.001) -eq 6932 ]] || fail "the disk task's file is not whole"

# The machine's signals passed silently.
grep -qE 'SIGALRM|SIGUSR1' <<<"$out" && fail "gdb stopped on or printed a machine signal"
echo "gdb: info slots and slot N showed the console, three walkers and the disk task"
