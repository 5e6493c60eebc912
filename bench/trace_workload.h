// The tick that the trace's benchmarks time, shared by clocktst_bench and the helper built
// without the trace's hooks (untraced/tick_helper.cpp): slot 0 and a task hand the processor to
// each other at every tick, each tick raised as the machine's timer signal. It is the tick that
// notes the most (the tick, the switch, the interrupt), so it shows the hooks' cost at its worst.
#pragma once

#include <chrono>
#include <cstdint>

#include "kernel_rig.h"

namespace bench::trace_workload {

inline void ping_task() {
  for (;;) {
    UnSuspendTask(0);
    bench::raise_timer_signals(1);
  }
}

inline void set_up() {
  bench::install_kernel();
  bench::start_task(ping_task, 1);
  bench::use_machine_handler();
}

// n ticks (and n switches).
inline void ticks(std::uint64_t n) {
  for (std::uint64_t i = 0; i < (n + 1) / 2; ++i) {
    SuspendTask(0);
    bench::raise_timer_signals(1);
  }
}

inline double seconds_for(std::uint64_t n) {
  const auto start = std::chrono::steady_clock::now();
  ticks(n);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench::trace_workload
