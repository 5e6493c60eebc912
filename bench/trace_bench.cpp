// The scheduling trace's cost on the tick (trace_workload.h: a tick that switches, raised as the
// machine's timer signal).
//
//   Trace/off_vs_untraced   the tick with the trace's hooks built in and tracing off
//                           (clocktst_tick_traced), beside the same tick in a build configured
//                           without the hooks (clocktst_tick_untraced: the machine and the kernel
//                           built with CLOCKTST_TRACE_HOOKS=OFF). The same helper program on both
//                           sides, each in a process of its own, both pinned to this core.
//   Trace/on_vs_off         the tick while the trace records, beside it with tracing off.
//
// The contenders run in interleaved 20 ms slices, the order alternating within each pair, and
// the figures are medians over the pairs (as paired.h does in one process).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "machine/host/trace.h"
#include "paired.h"
#include "trace_workload.h"

extern char** environ;

namespace {

namespace work = bench::trace_workload;

constexpr int kPairs = 150;
constexpr double kSliceSeconds = 0.02;

#ifdef CLOCKTST_TICK_UNTRACED
// A helper process (the traced or the untraced build), driven through two pipes.
class Helper {
 public:
  bool start(const char* program, int cpu) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, to[1]);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    const std::string core = std::to_string(cpu);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(core.c_str()), nullptr};
    // The helper must not inherit the benchmark's blocked or redirected machine signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    const int error = posix_spawn(&pid_, program, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(to[0]);
    close(from[1]);
    if (error != 0) return false;
    in_ = fdopen(to[1], "w");
    out_ = fdopen(from[0], "r");
    return in_ != nullptr && out_ != nullptr;
  }
  double seconds_for(std::uint64_t n) {
    std::fprintf(in_, "%llu\n", static_cast<unsigned long long>(n));
    std::fflush(in_);
    double seconds = -1;
    if (std::fscanf(out_, "%lf", &seconds) != 1) return -1;
    return seconds;
  }
  ~Helper() {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};
#endif

template <class Op>
std::uint64_t calibrate(Op& op) {
  std::uint64_t n = 64;
  while (op(n) < kSliceSeconds / 10 && n < (std::uint64_t{1} << 32)) n *= 4;
  const double per_tick = op(n) / static_cast<double>(n);
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(kSliceSeconds / per_tick));
}

// Interleaved slices of two timed operations (each returns the seconds its n ticks took).
template <class Baseline, class Candidate>
bench::PairedResult paired(Baseline baseline, Candidate candidate) {
  const std::uint64_t nb = calibrate(baseline), nc = calibrate(candidate);
  std::vector<double> b_ns, c_ns, ratios;
  for (int pair = 0; pair < kPairs; ++pair) {
    double b = 0, c = 0;
    if (pair % 2 == 0) {
      b = baseline(nb);
      c = candidate(nc);
    } else {
      c = candidate(nc);
      b = baseline(nb);
    }
    if (b <= 0 || c <= 0) return {};
    b_ns.push_back(b * 1e9 / static_cast<double>(nb));
    c_ns.push_back(c * 1e9 / static_cast<double>(nc));
    ratios.push_back(c_ns.back() / b_ns.back());
  }
  return {bench::detail::median(b_ns), bench::detail::median(c_ns),
          bench::detail::median(ratios), kPairs};
}

#ifdef CLOCKTST_TICK_UNTRACED
void BM_TraceOffVsUntraced(benchmark::State& state) {
  bench::pin_to_one_core();
  Helper traced, untraced;
  if (!traced.start(CLOCKTST_TICK_TRACED, sched_getcpu()) ||
      !untraced.start(CLOCKTST_TICK_UNTRACED, sched_getcpu())) {
    state.SkipWithError("cannot start the tick helpers");
    return;
  }
  for (auto _ : state) {
    const auto r = paired([&](std::uint64_t n) { return untraced.seconds_for(n); },
                          [&](std::uint64_t n) { return traced.seconds_for(n); });
    if (r.pairs == 0) state.SkipWithError("a tick helper stopped answering");
    bench::report(state, r, 0);
  }
}
BENCHMARK(BM_TraceOffVsUntraced)
    ->Name("Trace/off_vs_untraced")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif

void BM_TraceOnVsOff(benchmark::State& state) {
  bench::pin_to_one_core();
  work::set_up();
  if (!pc::trace::start()) {
    state.SkipWithError("no memory for the trace's ring");
    return;
  }
  pc::trace::stop();
  for (auto _ : state) {
    const auto r = paired(
        [](std::uint64_t n) {
          pc::trace::stop();
          return work::seconds_for(n);
        },
        [](std::uint64_t n) {
          pc::trace::start();  // the same ring again: no allocation, the records forgotten
          const double seconds = work::seconds_for(n);
          pc::trace::stop();
          return seconds;
        });
    bench::report(state, r, 0);
  }
  bench::remove_kernel();
}
BENCHMARK(BM_TraceOnVsOff)->Name("Trace/on_vs_off")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
