// The program's figures for the host status bar: counters the tick probe bumps in signal
// context and the front end reads from its own thread, all relaxed atomics.
#include "machine/frontend/status.h"

#include <atomic>

#include "machine/chips/pit.h"

namespace pc {
namespace {

std::atomic<std::uint64_t> ticks{0};
std::atomic<std::uint64_t> main_ticks{0};
std::atomic<std::uint16_t> tasks{0};

}  // namespace

void set_tick_probe(TickProbe probe) { set_timer_probe(probe); }

void note_tick(std::uint16_t task_count, bool main_task_ran) {
  ticks.fetch_add(1, std::memory_order_relaxed);
  if (main_task_ran) main_ticks.fetch_add(1, std::memory_order_relaxed);
  tasks.store(task_count, std::memory_order_relaxed);
}

TickCounts tick_counts() {
  return {ticks.load(std::memory_order_relaxed), main_ticks.load(std::memory_order_relaxed),
          tasks.load(std::memory_order_relaxed)};
}

}  // namespace pc
