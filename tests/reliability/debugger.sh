#!/bin/bash
# Debugging under the timer signal: with the README's settings gdb passes SIGALRM and SIGUSR1 on
# without stopping, and the console runs its tasks to a normal end under the debugger.
#   debugger.sh CLOCKTST     exit 77 (skipped) without gdb, or where the host forbids tracing
set -u
command -v gdb >/dev/null || { echo "gdb missing: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The leak checker of a sanitizer build cannot run under a tracer; the rest of it can.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
out=$(timeout 120 gdb -nx -batch \
  -ex 'handle SIGALRM nostop noprint pass' -ex 'handle SIGUSR1 nostop noprint pass' \
  -ex run --args "$1" --headless --keys 'L{wait 200}L{wait 200}M{wait 1500}D{until Timer ticks}{Esc}' -- 1 1 300 2>&1)
if grep -q 'ptrace: Operation not permitted' <<<"$out"; then
  echo "tracing not permitted here: skipped"
  exit 77
fi
grep -q 'exited normally' <<<"$out" || { echo "FAIL: the console did not end normally under gdb"; echo "$out" | tail -20; exit 1; }
grep -q 'Bye \.\. ' <<<"$out" || { echo "FAIL: no farewell under gdb"; exit 1; }
cat testfile.* 2>/dev/null | grep -q 'completed' || { echo "FAIL: the disk task did not finish under gdb"; exit 1; }
echo "debugger: the console ran its tasks to a normal end under gdb"
