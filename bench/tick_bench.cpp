// The kernel's tick beside the host's own limit: what a timer interrupt costs the host before the
// kernel does anything, one signal delivered to an empty handler and returned from.
//
//   Tick/no_switch   one tick with 2 tasks (the second suspended: slices are counted, the
//                    scheduler runs at each slice end and switches nothing), beside one signal
//                    to an empty handler.
//   Tick/switch      one tick that switches tasks (slot 0 and a task hand the processor to each
//                    other at every tick), beside one signal to an empty handler plus one bare
//                    assembly stack switch (half a round trip of bench_bare_swap).
//
// Both contenders run in interleaved 20 ms slices on one core (paired.h); the signals are sent to
// the calling thread as the machine's timer sends them (kernel_rig.h), the kernel at the fast
// clock.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "kernel/clockint.h"
#include "kernel_rig.h"
#include "machine/pc.h"
#include "paired.h"

// The bare register swap of machine_bench.cpp: callee-saved registers and the stack pointer.
extern "C" void bench_bare_swap(std::uintptr_t* save_sp, std::uintptr_t load_sp);
extern "C" void bench_bare_start(std::uintptr_t* save_sp, std::uintptr_t top, void (*entry)());

namespace {

constexpr std::int16_t kTaskSlice = 5;

void set_paired(benchmark::State& state, const bench::PairedResult& r) {
  state.counters["figure"] = r.candidate_ns;
  state.counters["bound"] = r.baseline_ns;
  state.counters["ratio"] = r.ratio;
  state.counters["pairs"] = r.pairs;
}

// ---- A tick that switches nothing ----

void signals_to_empty_handler(std::uint64_t n) {
  bench::use_empty_handler();
  bench::raise_timer_signals(n);
}

void signals_to_kernel(std::uint64_t n) {
  bench::use_machine_handler();
  bench::raise_timer_signals(n);
}

void ticking_task() {
  for (;;) pc::tick();
}

void BM_TickNoSwitch(benchmark::State& state) {
  bench::install_kernel();
  bench::start_task(ticking_task, kTaskSlice);
  SuspendTask(1);
  for (auto _ : state) {
    set_paired(state, bench::run_paired(signals_to_empty_handler, signals_to_kernel));
  }
  bench::remove_kernel();
}
BENCHMARK(BM_TickNoSwitch)->Name("Tick/no_switch")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- A tick that switches ----

namespace bare {
constexpr std::size_t kStackBytes = 64 * 1024;
alignas(16) std::uint8_t stack[kStackBytes];
std::uintptr_t main_sp = 0, other_sp = 0;

void other_side() {
  for (;;) bench_bare_swap(&other_sp, main_sp);
}

// One switch per call on average: a round trip (two switches) at every second call.
void switch_once(std::uint64_t i) {
  if (other_sp == 0) {
    const auto top = (reinterpret_cast<std::uintptr_t>(stack) + kStackBytes) & ~std::uintptr_t{15};
    bench_bare_start(&main_sp, top, other_side);
  }
  if (i % 2 != 0) bench_bare_swap(&main_sp, other_sp);
}
}  // namespace bare

void signals_and_bare_switches(std::uint64_t n) {
  bench::use_empty_handler();
  for (std::uint64_t i = 0; i < n; ++i) {
    bench::raise_timer_signals(1);
    bare::switch_once(i);
  }
}

// Slot 0 suspends itself before each of its ticks and the task resumes it before each of its
// own, so every slice of one tick ends in a switch to the other.
void ping_task() {
  for (;;) {
    UnSuspendTask(0);
    bench::raise_timer_signals(1);
  }
}

void switching_ticks(std::uint64_t n) {
  bench::use_machine_handler();
  for (std::uint64_t i = 0; i < (n + 1) / 2; ++i) {  // each round: two ticks, two switches
    SuspendTask(0);
    bench::raise_timer_signals(1);
  }
}

void BM_TickSwitch(benchmark::State& state) {
  bench::install_kernel();
  bench::start_task(ping_task, 1);
  for (auto _ : state) {
    set_paired(state, bench::run_paired(signals_and_bare_switches, switching_ticks));
  }
  bench::remove_kernel();
}
BENCHMARK(BM_TickSwitch)->Name("Tick/switch")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
