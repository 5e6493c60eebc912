// Paired, interleaved timing for benchmarks that compare two ways of doing one thing.
//
// This machine's speed jumps by a factor of two for hundreds of milliseconds at a time, so two
// long runs back to back compare the machine with itself more than the code. Instead the two
// contenders run in short slices (20 ms by default), alternating, for many pairs; each pair gives
// one ratio candidate / baseline, and the result is the median of those ratios. The thread is
// pinned to one core first, so both run on the same core and cache.
//
// A contender is a callable `void(std::uint64_t n)` that does its operation n times.
//
//   const bench::PairedResult r = bench::run_paired(baseline, candidate);
//   bench::report(state, r, 1.1);  // counters, and the label "ok" or "MISSED"
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct PairedOptions {
  std::chrono::nanoseconds slice = std::chrono::milliseconds(20);
  int pairs = 250;  // about 10 s in all
};

struct PairedResult {
  double baseline_ns = 0;   // median time of one baseline operation
  double candidate_ns = 0;  // median time of one candidate operation
  double ratio = 0;         // median over the pairs of candidate / baseline
  int pairs = 0;
};

// Pins the calling thread to the core it runs on now.
inline void pin_to_one_core() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

namespace detail {

template <class Op>
double seconds_for(Op& op, std::uint64_t n) {
  const auto start = std::chrono::steady_clock::now();
  op(n);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

// The operation count that fills about one slice.
template <class Op>
std::uint64_t calibrate(Op& op, std::chrono::nanoseconds slice) {
  const double target = std::chrono::duration<double>(slice).count();
  std::uint64_t n = 1;
  double seconds = seconds_for(op, n);
  while (seconds < target / 10 && n < (std::uint64_t{1} << 40)) {
    n *= 4;
    seconds = seconds_for(op, n);
  }
  const double per_op = seconds / static_cast<double>(n);
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(target / per_op));
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace detail

template <class Baseline, class Candidate>
PairedResult run_paired(Baseline&& baseline, Candidate&& candidate, PairedOptions options = {}) {
  pin_to_one_core();
  const std::uint64_t n_base = detail::calibrate(baseline, options.slice);
  const std::uint64_t n_cand = detail::calibrate(candidate, options.slice);
  std::vector<double> base_ns, cand_ns, ratios;
  for (int pair = 0; pair < options.pairs; ++pair) {
    double b = 0, c = 0;
    if (pair % 2 == 0) {  // alternate the order within a pair, so that drift cancels
      b = detail::seconds_for(baseline, n_base);
      c = detail::seconds_for(candidate, n_cand);
    } else {
      c = detail::seconds_for(candidate, n_cand);
      b = detail::seconds_for(baseline, n_base);
    }
    base_ns.push_back(b * 1e9 / static_cast<double>(n_base));
    cand_ns.push_back(c * 1e9 / static_cast<double>(n_cand));
    ratios.push_back(cand_ns.back() / base_ns.back());
  }
  return {detail::median(base_ns), detail::median(cand_ns), detail::median(ratios), options.pairs};
}

// Reports a paired result as benchmark counters. `bound` is the largest ratio that meets the
// target (candidate at most bound times the baseline); the label says whether it was met. A
// bound of 0 marks a comparison that is only for information.
inline void report(benchmark::State& state, const PairedResult& r, double bound) {
  state.counters["baseline_ns"] = r.baseline_ns;
  state.counters["candidate_ns"] = r.candidate_ns;
  state.counters["ratio"] = r.ratio;
  state.counters["pairs"] = r.pairs;
  if (bound <= 0) {
    state.SetLabel("for information");
    return;
  }
  state.counters["bound"] = bound;
  state.SetLabel(r.ratio <= bound ? "ok" : "MISSED");
}

}  // namespace bench
