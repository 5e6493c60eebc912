// Benchmarks of the kernel's time keeping over 10 s of real time, in this process: the machine in
// real-time mode (its host timer fires at the rate the timer chip is programmed for) and the
// kernel installed on it.
//
//   Timebase/fast_clock    FastClock 1; slot 0 (slice 4, the main program's) and one task of
//                          slice 5 each run the same counting loop. Each one's share of the
//                          counts is its processor share, beside its share of the slices (4/9,
//                          5/9). Timer.Ticks and Timer.DOSTicks per second beside the rates the
//                          timer chip gives: 1,193,182 / 1191 Hz, and the BIOS clock's
//                          1,193,182 / 65536 Hz (the kernel passes every 55th tick on, which is
//                          0.047 % faster by design).
//   Timebase/normal_clock  FastClock 0, slot 0 halted between ticks: Timer.DOSTicks per second
//                          beside 1,193,182 / 65536 Hz.
//
// A rate is counted between two tick instants, not between two readings of the clock: the
// machine's timer probe (run at every timer signal, before the interrupt) stamps the counters,
// so the span starts and ends on a tick and no tick is half counted. The timer expirations the
// host could not deliver in time (lost ticks) are shown beside: a loaded host loses ticks, the
// kernel does not.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "kernel/clockint.h"
#include "machine/pc.h"
#include "paired.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSpan = 10s;
constexpr std::int16_t kTaskSlice = 5;   // the console's wandering task
constexpr std::int16_t kMainSlice = 4;   // the main program's slice (SetInitialTask)
constexpr double kFastHz = pc::kPitInputHz / 1191.0;
constexpr double kStandardHz = pc::kPitInputHz / 65536.0;

// ---- Tick stamps, taken by the timer probe in signal context ----

std::uint64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(t.tv_nsec);
}

struct Stamp {
  std::uint64_t ns = 0;
  std::uint32_t count = 0;
};

// The first and the latest instant at which a counter was seen to have grown.
struct Span {
  Stamp first, last;
  bool started = false;
  double per_second() const {
    return last.ns > first.ns ? (last.count - first.count) * 1e9 / double(last.ns - first.ns) : 0;
  }
};

std::atomic<bool> stamping{false};
Span ticks, dos_ticks;
std::uint32_t seen_ticks = 0, seen_dos_ticks = 0;

void note(Span& span, std::uint32_t& seen, std::uint32_t count, std::uint64_t ns) {
  if (count == seen) return;
  seen = count;
  if (!span.started) {
    span.first = {ns, count};
    span.started = true;
  }
  span.last = {ns, count};
}

// Host: runs on the CPU thread at every timer signal, before IRQ 0 is raised, so it sees the
// counters as the previous tick left them; the offset is the same at both ends of a span.
void stamp_tick() {
  if (!stamping.load(std::memory_order_relaxed)) return;
  const std::uint64_t ns = now_ns();
  note(ticks, seen_ticks, Timer.Ticks, ns);
  note(dos_ticks, seen_dos_ticks, Timer.DOSTicks, ns);
}

void start_stamping() {
  ticks = {};
  dos_ticks = {};
  seen_ticks = Timer.Ticks;
  seen_dos_ticks = Timer.DOSTicks;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  stamping.store(true, std::memory_order_relaxed);
}

void stop_stamping() {
  stamping.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// ---- The kernel on the real-time machine ----

void install_kernel(std::int16_t fast_clock) {
  pc::boot({pc::ClockMode::RealTime});
  pc::set_diagnostics_quiet(true);
  InitializeTaskQueue();
  FastClock = fast_clock;
  SetUpSystem();
  pc::set_timer_probe(stamp_tick);
}

void remove_kernel() {
  pc::set_timer_probe(nullptr);
  RestoreSystem();
  pc::power_off();
}

volatile std::uint64_t counts[2];

[[gnu::noinline]] void count_up(int slot, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) counts[slot] = counts[slot] + 1;
}

void counting_task() {
  for (;;) count_up(1, ~std::uint64_t{0});
}

void BM_FastClock(benchmark::State& state) {
  for (auto _ : state) {
    bench::pin_to_one_core();
    install_kernel(1);
    const std::int16_t slot = ActivateTask(counting_task, nullptr, kTaskSlice);
    while (slot >= 0 && IsTaskActive(slot) == 0) count_up(0, 1 << 10);
    const std::uint64_t main_before = counts[0], task_before = counts[1];
    start_stamping();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kSpan) count_up(0, 1 << 12);
    stop_stamping();
    const auto main_counts = static_cast<double>(counts[0] - main_before);
    const auto task_counts = static_cast<double>(counts[1] - task_before);
    const auto lost = static_cast<double>(pc::lost_ticks());
    remove_kernel();

    const double total = main_counts + task_counts;
    constexpr double slices = kTaskSlice + kMainSlice;
    state.counters["task_share"] = 100 * task_counts / total;  // percent
    state.counters["task_share_bound"] = 100 * kTaskSlice / slices;
    state.counters["task_share_ratio"] = task_counts / total / (kTaskSlice / slices);
    state.counters["main_share"] = 100 * main_counts / total;
    state.counters["main_share_bound"] = 100 * kMainSlice / slices;
    state.counters["main_share_ratio"] = main_counts / total / (kMainSlice / slices);
    state.counters["ticks_hz"] = ticks.per_second();
    state.counters["ticks_hz_bound"] = kFastHz;
    state.counters["ticks_ratio"] = ticks.per_second() / kFastHz;
    state.counters["lost_ticks"] = lost;  // expirations the host delivered late: not ticks
    state.counters["dos_hz"] = dos_ticks.per_second();
    state.counters["dos_hz_bound"] = kStandardHz;
    state.counters["dos_ratio"] = dos_ticks.per_second() / kStandardHz;
  }
}
BENCHMARK(BM_FastClock)->Name("Timebase/fast_clock")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_NormalClock(benchmark::State& state) {
  for (auto _ : state) {
    install_kernel(0);
    start_stamping();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kSpan) pc::halt();
    stop_stamping();
    remove_kernel();
    state.counters["dos_hz"] = dos_ticks.per_second();
    state.counters["dos_hz_bound"] = kStandardHz;
    state.counters["dos_ratio"] = dos_ticks.per_second() / kStandardHz;
  }
}
BENCHMARK(BM_NormalClock)
    ->Name("Timebase/normal_clock")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
