// Benchmarks of the task kernel, each beside the bare machine's figure.
//
//   Kernel/tick_no_switch   one tick with the kernel on vector 08h, slot 0 running and a second
//                           task suspended: the slice is counted, every fourth tick the scheduler
//                           runs, nothing is switched. Bare: the BIOS's own handler on vector 08h.
//   Kernel/tick_switch      one tick that switches tasks (slot 0 and a task hand the processor to
//                           each other at every tick). Bare: as above.
//
// The time busy tasks lose to the kernel at the fast clock is measured in busy_loss_bench.cpp,
// beside the bare host timer's own loss.
//
// The two contenders run in interleaved 20 ms slices on one core; the figures are medians over
// the pairs (paired.h). The machine and the kernel are installed afresh for each benchmark.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "kernel/clockint.h"
#include "machine/pc.h"
#include "paired.h"

namespace {

// The handlers that can sit on vector 08h: the BIOS's alone, or the kernel's in front of it.
pc::Isr bios_clock = nullptr;
pc::Isr kernel_clock = nullptr;

void install_kernel(pc::ClockMode clock, std::int16_t fast_clock) {
  pc::boot({clock});
  pc::set_diagnostics_quiet(true);
  bios_clock = pc::getvect(pc::kVectorTimer);
  InitializeTaskQueue();  // a fresh table: earlier benchmarks left their tasks in it
  FastClock = fast_clock;
  SetUpSystem();
  kernel_clock = pc::getvect(pc::kVectorTimer);
}

void remove_kernel() {
  pc::setvect(pc::kVectorTimer, kernel_clock);
  RestoreSystem();
  pc::power_off();
}

// Activates a task and raises ticks until it has run and handed the processor back.
void start_task(TaskFunc task, std::int16_t priority) {
  const std::int16_t slot = ActivateTask(task, nullptr, priority);
  while (slot >= 0 && IsTaskActive(slot) == 0) pc::tick();
}

void bare_ticks(std::uint64_t n) {
  pc::setvect(pc::kVectorTimer, bios_clock);
  for (std::uint64_t i = 0; i < n; ++i) pc::tick();
}

void report(benchmark::State& state, const bench::PairedResult& r) {
  state.counters["bare_ns"] = r.baseline_ns;
  state.counters["kernel_ns"] = r.candidate_ns;
  state.counters["ratio"] = r.ratio;
  state.counters["pairs"] = r.pairs;
}

// ---- One tick that switches nothing ----

void yielding_task() {
  for (;;) pc::tick();
}

void kernel_ticks_no_switch(std::uint64_t n) {
  pc::setvect(pc::kVectorTimer, kernel_clock);
  for (std::uint64_t i = 0; i < n; ++i) pc::tick();
}

void BM_TickNoSwitch(benchmark::State& state) {
  install_kernel(pc::ClockMode::Manual, 0);
  start_task(yielding_task, 5);
  SuspendTask(1);
  for (auto _ : state) report(state, bench::run_paired(bare_ticks, kernel_ticks_no_switch));
  state.SetLabel("2 tasks, the second suspended; ns per tick");
  remove_kernel();
}
BENCHMARK(BM_TickNoSwitch)
    ->Name("Kernel/tick_no_switch")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- One tick that switches tasks ----

// Slot 0 suspends itself before each tick and the task resumes it before each of its own, so
// every slice of one tick ends in a switch to the other.
void ping_task() {
  for (;;) {
    UnSuspendTask(0);
    pc::tick();
  }
}

void kernel_ticks_switching(std::uint64_t n) {
  pc::setvect(pc::kVectorTimer, kernel_clock);
  for (std::uint64_t i = 0; i < (n + 1) / 2; ++i) {  // each round: two ticks, two switches
    SuspendTask(0);
    pc::tick();
  }
}

void BM_TickSwitch(benchmark::State& state) {
  install_kernel(pc::ClockMode::Manual, 0);
  start_task(ping_task, 1);
  for (auto _ : state) report(state, bench::run_paired(bare_ticks, kernel_ticks_switching));
  state.SetLabel("2 tasks; ns per tick, every tick a switch");
  remove_kernel();
}
BENCHMARK(BM_TickSwitch)
    ->Name("Kernel/tick_switch")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
