// Benchmarks of the console as a user runs it: the real clocktst with its terminal front end on a
// pseudo-terminal of our own (terminal_session.h).
//
//   Console/idle_cpu          host CPU of the whole console process with no task (normal clock)
//                             over 10 s, as a share of one core.
//   Console/front_end_walker  one wandering task at the fast clock (arguments 0 1 -1, then L):
//                             the front end's threads' CPU and the bytes written to the terminal,
//                             in 250 ms slices that alternate with slices in which the front end
//                             is made to repaint the whole screen at every frame (a SIGWINCH
//                             every 20 ms makes it redraw everything, as after a resize).
//   Console/key_latency       idle console: from a key written to the terminal to the read that
//                             brings the bytes of its answer (an unassigned key opens the dialog
//                             with "Unrecognized command."); the worst of 40 keys, and the median.
//
// Counters for the table: `figure` (the project's), `bound` (the host figure beside it) and
// `ratio`; the benchmark fails (SkipWithError) when the console cannot be run.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "terminal_session.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;

constexpr auto kIdleSpan = 10s;
constexpr auto kWalkerSlice = 250ms;
constexpr int kWalkerPairs = 20;  // 10 s in all
constexpr auto kFrame = 20ms;     // the front end draws a frame at most every 20 ms
constexpr auto kSettle = 2 * kFrame;
constexpr int kLatencyKeys = 40;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void set_figures(benchmark::State& state, double figure, double bound) {
  state.counters["figure"] = figure;
  state.counters["bound"] = bound;
  state.counters["ratio"] = bound != 0 ? figure / bound : 0;
}

std::unique_ptr<bench::TerminalSession> start_console(benchmark::State& state,
                                                      const std::vector<std::string>& args) {
  std::string error;
  auto session = bench::TerminalSession::start(args, error);
  if (!session) state.SkipWithError(error.c_str());
  return session;
}

// ---- Idle console ----

void BM_IdleCpu(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    const bench::ProcessCpu before = console->cpu();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kIdleSpan);
    const bench::ProcessCpu after = console->cpu();
    const double wall_ns = seconds(Clock::now() - start) * 1e9;
    const double cpu_ns = static_cast<double>(after.total_ns() - before.total_ns());
    set_figures(state, 100.0 * cpu_ns / wall_ns, 100.0);  // percent of one core
    state.counters["cpu_thread_pct"] =
        100.0 * static_cast<double>(after.cpu_thread_ns - before.cpu_thread_ns) / wall_ns;
  }
}
BENCHMARK(BM_IdleCpu)->Name("Console/idle_cpu")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The front end while a walker runs ----

struct SliceTotals {
  double seconds = 0;
  double front_end_ns = 0;
  double bytes = 0;
};

// One slice; with `repaint_all`, a SIGWINCH every frame makes the front end redraw everything.
void run_slice(bench::TerminalSession& console, bool repaint_all, SliceTotals& totals) {
  const bench::ProcessCpu cpu_before = console.cpu();
  const std::uint64_t bytes_before = console.bytes_read();
  const auto start = Clock::now();
  if (repaint_all) {
    for (auto next = start; next < start + kWalkerSlice; next += kFrame) {
      kill(console.pid(), SIGWINCH);  // our own child, by its id
      std::this_thread::sleep_until(next + kFrame);
    }
  } else {
    std::this_thread::sleep_for(kWalkerSlice);
  }
  totals.seconds += seconds(Clock::now() - start);
  totals.front_end_ns +=
      static_cast<double>(console.cpu().other_threads_ns - cpu_before.other_threads_ns);
  totals.bytes += static_cast<double>(console.bytes_read() - bytes_before);
  std::this_thread::sleep_for(kSettle);  // the last repaint stays out of the next slice
}

void BM_FrontEndWalker(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {"0", "1", "-1"});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    console->send("l");
    SliceTotals changed, repainted;
    for (int pair = 0; pair < kWalkerPairs; ++pair) {
      const bool repaint_first = pair % 2 != 0;  // alternate the order within a pair
      run_slice(*console, repaint_first, repaint_first ? repainted : changed);
      run_slice(*console, !repaint_first, repaint_first ? changed : repainted);
    }
    const double cpu_pct = 100.0 * changed.front_end_ns / (changed.seconds * 1e9);
    const double cpu_pct_repaint = 100.0 * repainted.front_end_ns / (repainted.seconds * 1e9);
    set_figures(state, cpu_pct, cpu_pct_repaint);
    state.counters["bytes_per_s"] = changed.bytes / changed.seconds;
    state.counters["repaint_bytes_per_s"] = repainted.bytes / repainted.seconds;
    state.counters["bytes_ratio"] = changed.bytes / changed.seconds /
                                    (repainted.bytes / repainted.seconds);
  }
}
BENCHMARK(BM_FrontEndWalker)
    ->Name("Console/front_end_walker")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- Key to screen ----

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

void BM_KeyLatency(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    std::vector<double> latencies_ms;
    for (int k = 0; k < kLatencyKeys; ++k) {
      const std::uint64_t from = console->bytes_read();
      const auto sent = Clock::now();
      console->send("x");
      const auto drawn = console->wait_for("Unrecognized", from, 2s);
      if (!drawn) {
        state.SkipWithError("the console did not answer a key within 2 s");
        break;
      }
      latencies_ms.push_back(seconds(*drawn - sent) * 1e3);
      console->send(" ");  // closes the message
      console->wait_quiet(3 * kFrame, 1s);
    }
    if (latencies_ms.empty()) break;
    const double frame_ms = std::chrono::duration<double, std::milli>(kFrame).count();
    set_figures(state, percentile(latencies_ms, 1.0), frame_ms);  // the worst key
    state.counters["median_ms"] = percentile(latencies_ms, 0.5);
    state.counters["median_ratio"] = percentile(latencies_ms, 0.5) / frame_ms;
    state.counters["p95_ms"] = percentile(latencies_ms, 0.95);
  }
}
BENCHMARK(BM_KeyLatency)->Name("Console/key_latency")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
