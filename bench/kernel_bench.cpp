// Benchmarks of the task kernel, each beside the bare machine's figure.
//
//   Kernel/tick_no_switch   one tick with the kernel on vector 08h, slot 0 running and a second
//                           task suspended: the slice is counted, every fourth tick the scheduler
//                           runs, nothing is switched. Bare: the BIOS's own handler on vector 08h.
//   Kernel/tick_switch      one tick that switches tasks (slot 0 and a task hand the processor to
//                           each other at every tick). Bare: as above.
//   Kernel/busy_loss/N      real time, fast clock (about 1000 ticks a second): the throughput of
//                           bare counter loops in N tasks together, against one loop on the bare
//                           machine with the same timer rate and the BIOS's handler on 08h. The
//                           share lost to the kernel is 1 - bare_ns / kernel_ns.
//
// The two contenders run in interleaved 20 ms slices on one core; the figures are medians over
// the pairs (paired.h). The machine and the kernel are installed afresh for each benchmark.
#include <chrono>
#include <cstdint>
#include <vector>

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

// ---- Throughput of busy tasks at the fast clock ----

volatile std::uint64_t counter[kMaxTasks];

// The counting loop of every contender, so that all of them count at the same speed.
[[gnu::noinline]] void count_up(int slot, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) counter[slot] = counter[slot] + 1;
}

// A bare counter loop: it calls nothing of the machine or the kernel, so only the timer takes it
// off the processor.
void counting_task() {
  const std::int16_t slot = CurrTaskIndex;
  for (;;) count_up(slot, ~std::uint64_t{0});
}

std::uint64_t total_count(int tasks) {
  std::uint64_t sum = 0;
  for (int k = 0; k < tasks; ++k) sum += counter[k];
  return sum;
}

struct Counted {
  double ns_per_count;
  std::chrono::nanoseconds lasted;
};

// Slot 0 counts for at least one slice of wall time (it looks at the clock only between batches,
// and only while it has the processor, so with many tasks a slice lasts a whole round of them);
// every task's counts in that time are added up.
Counted count_for(std::chrono::nanoseconds slice, int tasks) {
  const std::uint64_t before = total_count(tasks);
  const auto start = std::chrono::steady_clock::now();
  auto now = start;
  do {
    count_up(0, std::uint64_t{1} << 16);
    now = std::chrono::steady_clock::now();
  } while (now - start < slice);
  const auto lasted = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  return {static_cast<double>(lasted.count()) / static_cast<double>(total_count(tasks) - before),
          lasted};
}

void BM_BusyLoss(benchmark::State& state) {
  const int tasks = static_cast<int>(state.range(0));
  install_kernel(pc::ClockMode::RealTime, 1);
  for (int k = 1; k < tasks; ++k) start_task(counting_task, 5);
  bench::pin_to_one_core();
  const bench::PairedOptions options;
  for (auto _ : state) {
    std::vector<double> bare, kernel, ratios;
    std::chrono::nanoseconds kernel_slice = options.slice;  // the bare half lasts as long
    for (int pair = 0; pair < options.pairs; ++pair) {
      Counted b{}, c{};
      for (int half = 0; half < 2; ++half) {
        const bool kernel_half = (half == 0) == (pair % 2 == 0);  // alternate the order
        pc::setvect(pc::kVectorTimer, kernel_half ? kernel_clock : bios_clock);
        if (kernel_half) {
          c = count_for(options.slice, tasks);
          kernel_slice = c.lasted;
        } else {
          b = count_for(kernel_slice, 1);
        }
      }
      bare.push_back(b.ns_per_count);
      kernel.push_back(c.ns_per_count);
      ratios.push_back(c.ns_per_count / b.ns_per_count);
    }
    const bench::PairedResult r{bench::detail::median(bare), bench::detail::median(kernel),
                                bench::detail::median(ratios), options.pairs};
    report(state, r);
    state.counters["lost_pct"] = 100.0 * (1.0 - 1.0 / r.ratio);
  }
  state.SetLabel("ns per count of all tasks together");
  remove_kernel();
}
BENCHMARK(BM_BusyLoss)
    ->Name("Kernel/busy_loss")
    ->Arg(2)
    ->Arg(kMaxTasks)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
