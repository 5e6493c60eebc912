#!/bin/bash
# Builds the processor core and its tests for AArch64 with the cross compiler and runs them under
# qemu-user, so the AArch64 stack switch is exercised on an x86-64 machine. The BIOS and DOS are
# left out (empty install functions); the tests that need them are not part of this run.
# Needs g++-aarch64-linux-gnu, qemu-user and the GoogleTest sources (googletest). Exit 77: skipped.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
OUT=${1:-$ROOT/build/cross-aarch64}
CXX=aarch64-linux-gnu-g++
GTEST=/usr/src/googletest/googletest
command -v $CXX >/dev/null && command -v qemu-aarch64 >/dev/null && [ -d $GTEST ] || {
  echo "cross_aarch64: $CXX, qemu-aarch64 or $GTEST missing: skipped"; exit 77; }
mkdir -p "$OUT"
FLAGS="-std=c++20 -O1 -g -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -I$ROOT"
CORE="chips/cpu chips/pic chips/pit chips/ports chips/memory chips/vectors chips/video chips/keyboard
  host/diagnostics host/cpu_thread host/host_signals host/stack_guard host/stack_switch machine"
TESTS="test_pic test_cpu test_bus test_pit test_preemption test_stack_switch test_video"
[ -f "$OUT/gtest-all.o" ] || $CXX -std=c++20 -O1 -I$GTEST -I$GTEST/include -c $GTEST/src/gtest-all.cc -o "$OUT/gtest-all.o"
[ -f "$OUT/gtest_main.o" ] || $CXX -std=c++20 -O1 -I$GTEST/include -c $GTEST/src/gtest_main.cc -o "$OUT/gtest_main.o"
printf '%s\n' '#include "machine/bios/bios.h"' '#include "machine/dos/dos.h"' \
  '#include "machine/runtime/crt.h"' '#include <cstdlib>' \
  'void pc::install_bios() {}' 'void pc::install_dos(pc::StandardOutput) {}' \
  'void pc::set_dos_terminate(void (*)(int)) {}' 'void pc::exit(int s) { std::exit(s); }' \
  > "$OUT/no_services.cpp"
SOURCES=("$OUT/no_services.cpp" "$ROOT/machine/host/stack_switch_aarch64.S")
for f in $CORE; do SOURCES+=("$ROOT/machine/$f.cpp"); done
for t in $TESTS; do SOURCES+=("$ROOT/tests/machine/$t.cpp"); done
$CXX $FLAGS -isystem $GTEST/include "${SOURCES[@]}" "$OUT/gtest-all.o" "$OUT/gtest_main.o" \
  -static -pthread -o "$OUT/machine_tests_aarch64"
# One process per test, as CTest runs them (the machine is global state).
failed=0
count=0
for name in $(qemu-aarch64 "$OUT/machine_tests_aarch64" --gtest_list_tests | awk '
    /^[^ ]/ {suite=$1} /^  / {print suite $1}'); do
  count=$((count + 1))
  if ! qemu-aarch64 "$OUT/machine_tests_aarch64" --gtest_filter="$name" >"$OUT/last.log" 2>&1; then
    echo "FAILED $name"; cat "$OUT/last.log"; failed=1
  fi
done
[ $failed = 0 ] && echo "cross_aarch64: all $count tests passed"
exit $failed
