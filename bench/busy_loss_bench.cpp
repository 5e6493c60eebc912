// Busy tasks at the fast clock: the share of their time that the kernel's ticks take, beside the
// share that the bare 1 ms host timer takes on its own (its signal to an empty handler).
//
//   Busy/loss/N   N busy tasks (slot 0 among them; the console's slices: 4 for slot 0, 5 for
//                 the others). Rounds of three 20 ms slices: no timer, the bare timer, the
//                 kernel, in each of the six orders in turn, so that every contender follows
//                 every other as often; 252 rounds. Per round, the loss of a contender is its
//                 loss per tick less the loss at the same instants with no timer at all (what
//                 the host takes anyway); the figure and the bound are the medians of those over
//                 the rounds, the ratio is the median of the rounds' own ratios.
//   Busy/null/N   the same with the kernel in the bare timer's place as well: two identical
//                 contenders, whose ratio shows how far apart the method reads the same thing.
//                 Run only when CLOCKTST_BENCH_NULL is set (it is a check of the method, not a
//                 figure of the project).
//
// How time lost is seen: every task runs the same loop, which reads the monotonic clock at each
// turn. A gap of more than 500 ns between two readings, by whichever task made them, is time in
// which no task ran its loop: an interrupt, the kernel's tick, a task switch. Throughput in
// counted turns would answer the same question, but on this shared virtual machine two adjacent
// 20 ms slices of the same loop differ by 1 to 2 % (more in the tails), ten times the 0.1 % that
// separates pass from fail here; the gaps are measured one by one and are not disturbed by the
// machine running faster or slower. Turns per second are reported as well, for comparison.
//
// Which gaps are the timer's: the host interrupts a busy core by itself too, about 1,500 times a
// second here (its own scheduler tick among them), each time for about as long as a timer signal
// takes. Counted over a whole slice, the number of those in one 20 ms slice and the next differs
// by several, which moves a slice's loss by a quarter of the timer's own; no number of rounds
// made that small. So a slice counts the gaps that meet a window around each of the timer's
// expiries, from 50 us before it (the host stops the core a few microseconds early) to 400 us
// after it (the stalls that follow a switch to a cold task, seen up to 350 us after its tick,
// are in it), and divides by the windows: the loss per tick. The slice without a timer counts
// the same windows at the instants its timer would have expired, which is what the host takes
// there anyway. A gap longer than 250 us is the host giving the core to someone else, for every
// contender alike: it and the windows it covers are left out. The counters `all_gaps_*` in
// results.json keep the whole-slice shares as well, as earlier rounds measured them.
//
// Host: the benchmark owns the timer (kernel_rig.h): a POSIX timer of its own, aimed at the CPU
// thread with the machine's rate for divisor 1191, and the choice of the signal's handler.
#include <signal.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "kernel/clockint.h"
#include "kernel_rig.h"
#include "machine/pc.h"
#include "paired.h"

namespace {

constexpr std::int16_t kTaskSlice = 5;
constexpr long kFastIntervalNs = 998'172;  // 1191 / 1,193,182 Hz, rounded as the machine does
constexpr std::uint64_t kSliceNs = 20'000'000;
constexpr int kRounds = 252;  // each of the six orders 42 times
constexpr std::uint64_t kGapNs = 500;
constexpr int kTurnsPerBatch = 256;

// The window around each expiry of the timer, and the longest gap that is still an interruption.
constexpr std::int64_t kBeforeExpiryNs = 50'000;
constexpr std::int64_t kAfterExpiryNs = 400'000;
constexpr std::uint64_t kHostTookCoreNs = 250'000;
constexpr int kWindows = static_cast<int>(kSliceNs / kFastIntervalNs) + 2;

enum class Contender { NoTimer, BareTimer, Kernel };
constexpr int kContenders = 3;

std::uint64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(t.tv_nsec);
}

// ---- The busy loop ----

// The latest clock reading of any task. A task that was switched away between its reading and
// its store must not put an older reading back: compare-and-swap, which a signal cannot split.
std::atomic<std::uint64_t> last_reading{0};
std::array<std::uint64_t, kMaxTasks> lost_ns{};  // each written by its own task only
std::array<std::uint64_t, kMaxTasks> turns{};

// The current slice's windows: window k is around the instant armed_ns + k periods (k >= 1).
// Any task adds to them, so each addition is one atomic instruction, which no signal splits.
struct Windows {
  std::int64_t armed_ns = 0;
  std::array<std::atomic<std::uint64_t>, kWindows> lost{};
  std::array<std::atomic<bool>, kWindows> host_took_core{};
};
Windows windows;

std::int64_t expiry(int k) { return windows.armed_ns + k * kFastIntervalNs; }

// The first window that the gap from `last` to `now` meets, and the windows it covers when the
// host took the core.
[[gnu::noinline]] void note_gap(std::uint64_t last, std::uint64_t now) {
  const std::int64_t from = static_cast<std::int64_t>(last) - windows.armed_ns - kAfterExpiryNs;
  int k = from <= 0 ? 1 : static_cast<int>((from + kFastIntervalNs - 1) / kFastIntervalNs);
  if (k < 1) k = 1;
  const auto until = static_cast<std::int64_t>(now) + kBeforeExpiryNs;
  if (k >= kWindows || expiry(k) > until) return;
  if (now - last <= kHostTookCoreNs) {
    windows.lost[static_cast<std::size_t>(k)].fetch_add(now - last, std::memory_order_relaxed);
    return;
  }
  for (; k < kWindows && expiry(k) <= until; ++k) {
    windows.host_took_core[static_cast<std::size_t>(k)].store(true, std::memory_order_relaxed);
  }
}

[[gnu::noinline]] void busy_turns(int slot) {
  for (int i = 0; i < kTurnsPerBatch; ++i) {
    const std::uint64_t now = now_ns();
    std::uint64_t last = last_reading.load(std::memory_order_relaxed);
    while (now > last && !last_reading.compare_exchange_weak(last, now)) {
    }
    if (now > last && now - last > kGapNs) {
      lost_ns[slot] += now - last;
      note_gap(last, now);
    }
    ++turns[slot];
  }
}

// ---- The measurement, handed on by whichever task holds the processor at a slice's end ----

struct Totals {
  std::uint64_t lost = 0, turns = 0;
};

struct BusyRun {
  int tasks = 0;
  bool null_comparison = false;  // the kernel in the bare timer's slices too
  timer_t timer{};
  int round = 0, slice = 0;
  Contender running = Contender::NoTimer;
  std::uint64_t start_ns = 0, deadline_ns = ~std::uint64_t{0};
  Totals start_totals;
  std::array<double, kContenders> tick_loss{}, lost_share{}, turns_per_ns{};
  std::vector<double> bare_loss, kernel_loss, ratios;
  std::vector<double> all_bare_loss, all_kernel_loss, bare_turn_loss, kernel_turn_loss;
  int rounds_left_out = 0;
  volatile bool done = false;
};
BusyRun run;

Totals totals() {
  Totals t;
  for (int k = 0; k < run.tasks; ++k) {
    t.lost += lost_ns[static_cast<std::size_t>(k)];
    t.turns += turns[static_cast<std::size_t>(k)];
  }
  return t;
}

void arm_timer(bool on) {
  itimerspec spec{};
  if (on) spec.it_interval.tv_nsec = spec.it_value.tv_nsec = kFastIntervalNs;
  timer_settime(run.timer, 0, &spec, nullptr);
}

// The windows start from the instant the timer is armed, or would be armed with no timer.
void use(Contender c) {
  arm_timer(false);
  const bool kernel = c == Contender::Kernel || (c == Contender::BareTimer && run.null_comparison);
  if (c != Contender::NoTimer) {
    if (kernel) {
      bench::use_machine_handler();
    } else {
      bench::use_empty_handler();
    }
  }
  for (auto& lost : windows.lost) lost.store(0, std::memory_order_relaxed);
  for (auto& took : windows.host_took_core) took.store(false, std::memory_order_relaxed);
  windows.armed_ns = static_cast<std::int64_t>(now_ns());
  if (c != Contender::NoTimer) arm_timer(true);
  run.running = c;
}

// Each round takes the next of the six orders: every contender follows each other one, and
// comes first, second and last, equally often. (Rotating one order would have the kernel always
// follow the bare timer, and the bare timer always follow the slice without one.)
Contender contender_of(int round, int slice) {
  constexpr int kOrders[6][kContenders] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                           {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
  return static_cast<Contender>(kOrders[round % 6][slice]);
}

void start_slice() {
  use(contender_of(run.round, run.slice));
  run.start_totals = totals();
  run.start_ns = now_ns();
  last_reading.store(run.start_ns);  // the hand-over itself is nobody's loss
  run.deadline_ns = run.start_ns + kSliceNs;
}

// The loss per tick as a share of the timer's period, over the windows wholly inside the slice
// in which the host kept the core; NaN when there is none.
double tick_loss(std::uint64_t now) {
  std::uint64_t lost = 0;
  int counted = 0;
  for (int k = 1; k < kWindows; ++k) {
    if (expiry(k) - kBeforeExpiryNs < static_cast<std::int64_t>(run.start_ns)) continue;
    if (expiry(k) + kAfterExpiryNs > static_cast<std::int64_t>(now)) break;
    if (windows.host_took_core[static_cast<std::size_t>(k)].load()) continue;
    lost += windows.lost[static_cast<std::size_t>(k)].load();
    ++counted;
  }
  if (counted == 0) return std::nan("");
  return static_cast<double>(lost) / counted / static_cast<double>(kFastIntervalNs);
}

void end_slice(std::uint64_t now) {
  const Totals t = totals();
  const auto span = static_cast<double>(now - run.start_ns);
  const auto c = static_cast<std::size_t>(run.running);
  run.tick_loss[c] = tick_loss(now);
  run.lost_share[c] = static_cast<double>(t.lost - run.start_totals.lost) / span;
  run.turns_per_ns[c] = static_cast<double>(t.turns - run.start_totals.turns) / span;
}

// A round whose bare timer lost nothing at its instants, or in which the host kept no window of
// a slice, gives no ratio and is left out (counted in `rounds_left_out`).
void end_round() {
  const auto& tick = run.tick_loss;
  const double bare = tick[1] - tick[0], kernel = tick[2] - tick[0];
  if (bare > 0 && !std::isnan(kernel)) {
    run.bare_loss.push_back(bare);
    run.kernel_loss.push_back(kernel);
    run.ratios.push_back(kernel / bare);
  } else {
    ++run.rounds_left_out;
  }
  const auto& lost = run.lost_share;
  run.all_bare_loss.push_back(lost[1] - lost[0]);
  run.all_kernel_loss.push_back(lost[2] - lost[0]);
  const auto& speed = run.turns_per_ns;
  run.bare_turn_loss.push_back(1 - speed[1] / speed[0]);
  run.kernel_turn_loss.push_back(1 - speed[2] / speed[0]);
}

// Between batches, in every task. Interrupts are masked while the measurement changes hands,
// so that no tick switches tasks in the middle of it.
void drive() {
  const std::uint64_t now = now_ns();
  if (now < run.deadline_ns || run.done) return;
  pc::cli();
  end_slice(now);
  if (++run.slice == kContenders) {
    run.slice = 0;
    end_round();
    ++run.round;
  }
  if (run.round == kRounds) {
    use(Contender::Kernel);  // slot 0 gets the processor back at its turn
    run.deadline_ns = ~std::uint64_t{0};
    run.done = true;
  } else {
    start_slice();
  }
  pc::sti();
}

void busy_task() {
  const std::int16_t slot = CurrTaskIndex;
  for (;;) {
    busy_turns(slot);
    drive();
  }
}

void start_timer() {
  sigevent event = pc::timer_signal_event();
  timer_create(CLOCK_MONOTONIC, &event, &run.timer);
}

void BM_BusyLoss(benchmark::State& state, bool null_comparison) {
  for (auto _ : state) {
    bench::pin_to_one_core();
    bench::install_kernel();
    run = BusyRun{};
    run.tasks = static_cast<int>(state.range(0));
    run.null_comparison = null_comparison;
    start_timer();
    use(Contender::Kernel);
    for (int k = 1; k < run.tasks; ++k) {
      const std::int16_t slot = ActivateTask(busy_task, nullptr, kTaskSlice);
      while (slot >= 0 && IsTaskActive(slot) == 0) busy_turns(0);
    }
    pc::cli();
    start_slice();
    pc::sti();
    while (!run.done) {
      busy_turns(0);
      drive();
    }
    arm_timer(false);
    timer_delete(run.timer);
    bench::remove_kernel();

    using bench::detail::median;
    if (run.ratios.empty()) {
      state.SkipWithError("the host kept no round whole");
      continue;
    }
    const double bare = median(run.bare_loss), kernel = median(run.kernel_loss);
    state.counters["figure"] = 100 * kernel;  // percent of the time
    state.counters["bound"] = 100 * bare;
    state.counters["ratio"] = median(run.ratios);
    state.counters["kernel_us_per_tick"] = kernel * kFastIntervalNs / 1e3;
    state.counters["bare_us_per_tick"] = bare * kFastIntervalNs / 1e3;
    const double all_bare = median(run.all_bare_loss), all_kernel = median(run.all_kernel_loss);
    state.counters["all_gaps_kernel_pct"] = 100 * all_kernel;
    state.counters["all_gaps_bare_pct"] = 100 * all_bare;
    state.counters["all_gaps_ratio"] = all_kernel / all_bare;
    state.counters["turns_kernel_pct"] = 100 * median(run.kernel_turn_loss);
    state.counters["turns_bare_pct"] = 100 * median(run.bare_turn_loss);
    state.counters["rounds"] = kRounds;
    state.counters["rounds_left_out"] = run.rounds_left_out;
  }
}
BENCHMARK_CAPTURE(BM_BusyLoss, loss, false)
    ->Name("Busy/loss")
    ->Arg(2)
    ->Arg(31)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The null comparison, on request only.
[[maybe_unused]] const bool null_registered = [] {
  if (std::getenv("CLOCKTST_BENCH_NULL") == nullptr) return false;
  benchmark::RegisterBenchmark("Busy/null", BM_BusyLoss, true)
      ->Arg(31)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
