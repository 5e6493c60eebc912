#!/bin/sh
# Runs each fuzzer of a fuzz build for a bounded time over its corpus: the corpus kept in the
# repository (read only) and a working corpus in the build folder, to which new inputs go.
# Crashes are written to <build>/fuzz-artifacts/. Exit status 1 when a fuzzer found a fault.
#   run.sh BUILD_FOLDER SECONDS_EACH
set -u
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
mkdir -p "$build/fuzz-artifacts"
for name in line_editor key_script terminal_keys; do
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  log="$build/fuzz-$name.log"
  echo "fuzz: $name for $seconds s"
  if ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 "$build/tests/fuzz/${name}_fuzz" \
      -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "$here/corpus/$name" > "$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -Eo 'cov: [0-9]+' "$log" | tail -n 1)
    echo "fuzz: $name passed: $runs runs, $cov, corpus $(ls "$work" | wc -l) + $(ls "$here/corpus/$name" | wc -l) inputs"
  else
    echo "fuzz: $name FAILED (see $log and $build/fuzz-artifacts/)"
    tail -n 30 "$log"
    status=1
  fi
done
exit $status
