// The kernel's tick beside the host's own limit: what a timer interrupt costs the host before the
// kernel does anything, one signal delivered to an empty handler and returned from.
//
//   Tick/no_switch   one tick with 2 tasks (the second suspended: slices are counted, the
//                    scheduler runs at each slice end and switches nothing), beside one signal
//                    to an empty handler.
//   Tick/switch      one tick that switches tasks (slot 0 and a task hand the processor to each
//                    other at every tick), beside one signal to an empty handler plus one bare
//                    assembly stack switch (half a round trip of bench_bare_swap).
//   Tick/cold        the road of Tick/no_switch found cold, as a busy task's ticks find it:
//                    what a tick takes beyond an empty handler's signal, each signal after a
//                    stand-in for the host's other work has taken the caches, the address
//                    translations and the branch history; beside the same with the ticks back
//                    to back.
//
// Both contenders run in interleaved 20 ms slices on one core (paired.h); the signals are sent to
// the calling thread as the machine's timer sends them (kernel_rig.h), the kernel at the fast
// clock.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ---- A tick that switches nothing, cold ----
//
// Between two ticks of a busy task the host runs its own work and other programs on the core,
// and a tick's road is cold when it comes: its lines gone from the caches, its pages from the
// address translation buffers (each walked again, in a virtual machine through two page
// tables), its branches from the predictors. What takes them here, before every signal: 8,192
// taken jumps in 32 KiB of code of their own (the instruction cache and the branch
// predictors), a read of one line on each of 2,048 pages (the data translations) and of 256 KiB
// in a row (the data caches). Its own time is the same for both contenders and falls out of
// the difference.

// 8,192 taken jumps one after another, each an entry of the branch predictors of its own.
extern "C" void bench_taken_jumps();
#if defined(__x86_64__)
asm(R"(
        .pushsection .text
        .globl bench_taken_jumps
        .type bench_taken_jumps, @function
        .p2align 6
bench_taken_jumps:
        .rept 8192
        jmp 1f
        .byte 0x66, 0x90
1:
        .endr
        ret
        .size bench_taken_jumps, .-bench_taken_jumps
        .popsection
)");
#elif defined(__aarch64__)
asm(R"(
        .pushsection .text
        .globl bench_taken_jumps
        .type bench_taken_jumps, %function
        .p2align 6
bench_taken_jumps:
        .rept 8192
        b 1f
        nop
1:
        .endr
        ret
        .size bench_taken_jumps, .-bench_taken_jumps
        .popsection
)");
#else
extern "C" void bench_taken_jumps() {}
#endif

constexpr std::size_t kPagesTaken = 2048;
constexpr std::size_t kLinesTaken = 256 * 1024 / 64;

struct ColdRoad {
  std::vector<std::uint8_t> area = std::vector<std::uint8_t>(kPagesTaken * (4096 + 64), 1);
  std::uint64_t sink = 0;

  void take_caches() {
    bench_taken_jumps();
    std::uint64_t x = sink;
    // A line further into each page than in the one before: the lines spread over the sets.
    for (std::size_t k = 0; k < kPagesTaken; ++k) x += area[k * (4096 + 64)];
    for (std::size_t k = 0; k < kLinesTaken; ++k) x += area[k * 64];
    sink = x;
  }
};

// The median time of one signal on the chosen road, over `n` signals.
double signal_ns(bool machine, ColdRoad* cold, int n) {
  if (machine) {
    bench::use_machine_handler();
  } else {
    bench::use_empty_handler();
  }
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    if (cold != nullptr) cold->take_caches();
    const auto start = std::chrono::steady_clock::now();
    pc::send_timer_signal();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    times.push_back(took.count());
  }
  return bench::detail::median(std::move(times));
}

// The tick's own time: per round, the median of a block of ticks less that of a block of empty
// signals, in turns; the median of the rounds.
double tick_own_ns(ColdRoad* cold) {
  constexpr int kRoundsOfBlocks = 40, kSignals = 250;
  std::vector<double> rounds;
  for (int r = 0; r < kRoundsOfBlocks; ++r) {
    const double empty = signal_ns(false, cold, kSignals);
    rounds.push_back(signal_ns(true, cold, kSignals) - empty);
  }
  return bench::detail::median(rounds);
}

void BM_TickCold(benchmark::State& state) {
  bench::pin_to_one_core();
  bench::install_kernel();
  bench::start_task(ticking_task, kTaskSlice);
  SuspendTask(1);
  ColdRoad cold;
  for (auto _ : state) {
    const double cold_ns = tick_own_ns(&cold);
    const double warm_ns = tick_own_ns(nullptr);
    state.counters["figure"] = cold_ns;
    state.counters["bound"] = warm_ns;
    state.counters["ratio"] = cold_ns / warm_ns;
  }
  benchmark::DoNotOptimize(cold.sink);
  bench::remove_kernel();
}
BENCHMARK(BM_TickCold)->Name("Tick/cold")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// bench/instructions_per_tick.sh runs the program under callgrind with --count-ticks: the set-up
// of Tick/no_switch, then n timer signals on one road and nothing else. Two counts of n differ
// only by ticks, so the difference of the instruction totals divided by the difference of the
// counts is one tick's instructions; the same on the empty handler's road is the signal's own
// share in user mode (the sending, which the tick does not do), subtracted by the script.
int count_ticks(const char* road, std::uint64_t n) {
  const bool machine = std::string_view(road) == "machine";
  if (!machine && std::string_view(road) != "empty") return 2;
  bench::install_kernel();
  bench::start_task(ticking_task, kTaskSlice);
  SuspendTask(1);
  if (machine) {
    bench::use_machine_handler();
  } else {
    bench::use_empty_handler();
  }
  // Host: under valgrind a signal is delivered when the thread gives up its time slice; without
  // the yield, signals sent back to back would merge.
  for (std::uint64_t i = 0; i < n; ++i) {
    pc::send_timer_signal();
    sched_yield();
  }
  bench::remove_kernel();
  return 0;
}

namespace {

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

// ---- Instructions of one tick, under callgrind ----

// Runs bench/instructions_per_tick.sh on this program. "not run" with the reason when valgrind
// is missing.
void BM_InstructionsPerTick(benchmark::State& state) {
  for (auto _ : state) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
      state.SkipWithError("not run: the benchmark program cannot find itself");
      break;
    }
    self[length] = '\0';
    const std::string command = std::string("sh '") + CLOCKTST_SOURCE_DIR +
                                "/bench/instructions_per_tick.sh' '" + self + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    if (status != 0) {
      const std::string why = WIFEXITED(status) && WEXITSTATUS(status) == 3
                                  ? "not run: valgrind is not installed"
                                  : "not run: " + output;
      state.SkipWithError(why.c_str());
      break;
    }
    const double count = std::strtod(output.c_str() + output.find_last_of('\n') + 1, nullptr);
    state.counters["figure"] = count;
    state.counters["bound"] = 0;
    state.counters["ratio"] = 0;
  }
}
BENCHMARK(BM_InstructionsPerTick)
    ->Name("Instructions/tick_no_switch")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
