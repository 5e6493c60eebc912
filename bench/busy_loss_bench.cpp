// Busy tasks at the fast clock: the share of their time that the kernel's ticks take, beside the
// share that the bare 1 ms host timer takes on its own (its signal to an empty handler).
//
//   Busy/loss/N   N busy tasks (slot 0 among them; the console's slices: 4 for slot 0, 5 for
//                 the others). Rounds of three 20 ms slices in rotating order: no timer, the
//                 bare timer, the kernel; 250 rounds. Per round, the loss of a contender is its
//                 share of time lost less the share lost with no timer at all (what the host
//                 takes anyway); the figures are the medians over the rounds.
//
// How time lost is seen: every task runs the same loop, which reads the monotonic clock at each
// turn. A gap of more than 500 ns between two readings, by whichever task made them, is time in
// which no task ran its loop: an interrupt, the kernel's tick, a task switch. Gaps are added up
// per task and divided by the slice's length. Throughput in counted turns would answer the same
// question, but on this shared virtual machine two adjacent 20 ms slices of the same loop differ
// by 1 to 2 % (more in the tails), ten times the 0.1 % that separates pass from fail here; the
// gaps are measured one by one and are not disturbed by the machine running faster or slower.
// Turns per second are reported as well, for comparison.
//
// Host: the benchmark owns the timer (kernel_rig.h): a POSIX timer of its own, aimed at the CPU
// thread with the machine's rate for divisor 1191, and the choice of the signal's handler.
#include <signal.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cstdint>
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
constexpr int kRounds = 250;
constexpr std::uint64_t kGapNs = 500;
constexpr int kTurnsPerBatch = 256;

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

[[gnu::noinline]] void busy_turns(int slot) {
  for (int i = 0; i < kTurnsPerBatch; ++i) {
    const std::uint64_t now = now_ns();
    std::uint64_t last = last_reading.load(std::memory_order_relaxed);
    while (now > last && !last_reading.compare_exchange_weak(last, now)) {
    }
    if (now > last && now - last > kGapNs) lost_ns[slot] += now - last;
    ++turns[slot];
  }
}

// ---- The measurement, handed on by whichever task holds the processor at a slice's end ----

struct Totals {
  std::uint64_t lost = 0, turns = 0;
};

struct BusyRun {
  int tasks = 0;
  timer_t timer{};
  int round = 0, slice = 0;
  Contender running = Contender::NoTimer;
  std::uint64_t start_ns = 0, deadline_ns = ~std::uint64_t{0};
  Totals start_totals;
  std::array<double, kContenders> lost_share{}, turns_per_ns{};
  std::vector<double> bare_loss, kernel_loss, bare_turn_loss, kernel_turn_loss;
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

void use(Contender c) {
  arm_timer(false);
  if (c == Contender::BareTimer) bench::use_empty_handler();
  if (c == Contender::Kernel) bench::use_machine_handler();
  if (c != Contender::NoTimer) arm_timer(true);
  run.running = c;
}

// The order rotates from round to round, so that no contender always follows the same one.
Contender contender_of(int round, int slice) {
  return static_cast<Contender>((round + slice) % kContenders);
}

void start_slice() {
  use(contender_of(run.round, run.slice));
  run.start_totals = totals();
  run.start_ns = now_ns();
  last_reading.store(run.start_ns);  // the hand-over itself is nobody's loss
  run.deadline_ns = run.start_ns + kSliceNs;
}

void end_slice(std::uint64_t now) {
  const Totals t = totals();
  const auto span = static_cast<double>(now - run.start_ns);
  const auto c = static_cast<std::size_t>(run.running);
  run.lost_share[c] = static_cast<double>(t.lost - run.start_totals.lost) / span;
  run.turns_per_ns[c] = static_cast<double>(t.turns - run.start_totals.turns) / span;
}

void end_round() {
  const auto& lost = run.lost_share;
  run.bare_loss.push_back(lost[1] - lost[0]);
  run.kernel_loss.push_back(lost[2] - lost[0]);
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

void BM_BusyLoss(benchmark::State& state) {
  for (auto _ : state) {
    bench::pin_to_one_core();
    bench::install_kernel();
    run = BusyRun{};
    run.tasks = static_cast<int>(state.range(0));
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
    const double bare = median(run.bare_loss), kernel = median(run.kernel_loss);
    state.counters["figure"] = 100 * kernel;  // percent of the time
    state.counters["bound"] = 100 * bare;
    state.counters["ratio"] = kernel / bare;
    state.counters["kernel_us_per_tick"] = kernel * kFastIntervalNs / 1e3;
    state.counters["bare_us_per_tick"] = bare * kFastIntervalNs / 1e3;
    state.counters["turns_kernel_pct"] = 100 * median(run.kernel_turn_loss);
    state.counters["turns_bare_pct"] = 100 * median(run.bare_turn_loss);
    state.counters["rounds"] = kRounds;
  }
}
BENCHMARK(BM_BusyLoss)
    ->Name("Busy/loss")
    ->Arg(2)
    ->Arg(31)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
