#!/bin/sh
# User-mode instructions of one timer tick that switches nothing (the machine's handler, the
# interrupt controller and the kernel's tick handler together), counted by callgrind: the
# noise-free figure beside the timed ones. Prints one number.
#
#   bench/instructions_per_tick.sh [BENCH]   (default build/release/bench/clocktst_bench)
#
# The benchmark program's --count-ticks mode sets up the kernel as Tick/no_switch does and raises
# N timer signals on one road. Runs with two counts differ by ticks alone, so their difference
# over the difference of the counts is one tick; the same on the empty handler's road is what
# sending the signal costs in user mode, which the tick does not include. Signal delivery and
# sigreturn happen in the host's kernel, which callgrind does not count.
set -eu
bench=${1:-build/release/bench/clocktst_bench}
command -v valgrind >/dev/null 2>&1 || { echo "valgrind is not installed" >&2; exit 3; }
[ -x "$bench" ] || { echo "no benchmark program at $bench" >&2; exit 2; }

few=2000
many=12000

# The total of instructions callgrind collected for one run.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" --count-ticks "$1" "$2" 2>&1 |
    sed -n 's/.*Collected : *\([0-9][0-9]*\).*/\1/p' | tail -n 1
}

per_tick() {
  a=$(instructions "$1" $few)
  b=$(instructions "$1" $many)
  [ -n "$a" ] && [ -n "$b" ] || { echo "callgrind gave no count" >&2; exit 4; }
  echo $(( (b - a) / (many - few) ))
}

machine=$(per_tick machine)
empty=$(per_tick empty)
echo $(( machine - empty ))
