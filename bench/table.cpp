// The benchmark program's main: runs the benchmarks (Google Benchmark's own flags apply, e.g.
// --benchmark_filter, --benchmark_out=FILE.json for every counter), shows one line per benchmark
// on standard error while they run, and prints one table on standard output at the end: each
// figure of the project beside the host figure that bounds it, both measured in the same run, the
// ratio, the target and whether it was met. Exit status 1 when a target was missed or a figure
// of the table could not be measured.
//
// The rows are the project's performance targets; a row names the benchmark run and the counters
// of that run that hold its figure, its bound and their ratio.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Turns the library's finished runs into one table and an exit status. As each run ends, the
// reporter files its counters or error under a key built from the benchmark's name and arguments,
// with repetitions gathered under the same key. When all have run, it walks the static list of
// rows, looks up each row's run by that key, takes three named counters from it, judges them by
// the row's rule and prints the line. The same walk adds up the target counts and collects the
// notes, so the summary, the notes and the exit status are valid only after it.
enum class Unit { Nanoseconds, Milliseconds, Percent, Hertz, BytesPerSecond, Count };

// Decides which number is held against Row::limit in met(), and how many decimals format_ratio()
// prints.
enum class Rule {
  RatioAtMost,   // ratio <= limit
  RatioWithin,   // |ratio - 1| <= limit
  FigureAtMost,  // figure <= limit, in the figure's unit
  Information,   // no target
};

// Ties one table line to one benchmark run. Several rows may name the same run and read different
// counters from it, as the four Timebase/fast_clock rows do.
struct Row {
  // Must equal the text run_key() builds, character for character; a name that matches no run
  // makes the row "not run", or drops it when a filter is set.
  const char* run;     // benchmark name and arguments, without "/iterations:1"
  const char* figure;  // what the project does
  const char* bound;   // the host figure beside it
  // The figure and bound counters must already be in this unit, because values are scaled only for
  // display: a Percent counter holds 0.1 for 0.1 %, and a BytesPerSecond counter holds bytes, not
  // kilobytes.
  Unit unit;
  // These three names must match the counters the benchmark sets. If one is absent from the run,
  // the whole row shows "no data".
  const char* figure_counter;
  const char* bound_counter;
  // The ratio is read from the run and not computed here from the other two counters, so a
  // benchmark can supply a median of paired ratios.
  const char* ratio_counter;
  Rule rule;
  double limit;
  // Display text only: met() reads limit, so a changed limit needs this text changed with it.
  const char* target;  // the target as the table shows it
};

// clang-format off
const Row kRows[] = {
  {"Paired/switch_vs_jump_fcontext", "stack switch round trip", "Boost.Context jump_fcontext",
   Unit::Nanoseconds, "candidate_ns", "baseline_ns", "ratio", Rule::RatioAtMost, 1.0,
   "no slower (<= 1)"},
  {"Paired/switch_vs_swapcontext", "stack switch round trip", "glibc swapcontext",
   Unit::Nanoseconds, "candidate_ns", "baseline_ns", "ratio", Rule::RatioAtMost, 1.0 / 30,
   "30x faster (<= 0.033)"},
  {"Paired/switch_vs_bare_asm", "stack switch round trip", "bare asm register swap",
   Unit::Nanoseconds, "candidate_ns", "baseline_ns", "ratio", Rule::Information, 0, "-"},
  {"Paired/interrupt_vs_empty_signal", "timer interrupt to a handler (EOI)",
   "empty host signal handler", Unit::Nanoseconds, "candidate_ns", "baseline_ns", "ratio",
   Rule::RatioAtMost, 1.1, "<= 1.1"},
  {"Tick/no_switch", "timer tick, 2 tasks, no switch", "empty host signal handler",
   Unit::Nanoseconds, "figure", "bound", "ratio", Rule::RatioAtMost, 1.03, "<= 1.03"},
  {"Tick/switch", "timer tick that switches tasks", "empty handler + bare asm switch",
   Unit::Nanoseconds, "figure", "bound", "ratio", Rule::RatioAtMost, 1.06, "<= 1.06"},
  {"Tick/cold", "timer tick's own time, found cold", "the same, ticks back to back",
   Unit::Nanoseconds, "figure", "bound", "ratio", Rule::Information, 0, "-"},
  {"Instructions/tick_no_switch", "instructions per tick, no switch", "(callgrind, user mode)",
   Unit::Count, "figure", "bound", "ratio", Rule::FigureAtMost, 200, "<= 200"},
  {"Busy/loss/2", "busy time lost, fast clock, 2 tasks", "bare 1 ms host timer's loss",
   Unit::Percent, "figure", "bound", "ratio", Rule::RatioAtMost, 1.05, "<= 1.05"},
  {"Busy/loss/31", "busy time lost, fast clock, 31 tasks", "bare 1 ms host timer's loss",
   Unit::Percent, "figure", "bound", "ratio", Rule::RatioAtMost, 1.05, "<= 1.05"},
  {"Timebase/fast_clock", "processor share, slice 5 (10 s)", "slice ratio 5/9", Unit::Percent,
   "task_share", "task_share_bound", "task_share_ratio", Rule::RatioWithin, 0.02, "within 2 %"},
  {"Timebase/fast_clock", "processor share, slice 4 (10 s)", "slice ratio 4/9", Unit::Percent,
   "main_share", "main_share_bound", "main_share_ratio", Rule::RatioWithin, 0.02, "within 2 %"},
  {"Timebase/fast_clock", "fast-clock ticks per second (10 s)", "1,193,182 / 1191 Hz",
   Unit::Hertz, "ticks_hz", "ticks_hz_bound", "ticks_ratio", Rule::RatioWithin, 0.002,
   "within 0.2 %"},
  {"Timebase/fast_clock", "DOS ticks per second, fast clock", "1,193,182 / 65536 Hz",
   Unit::Hertz, "dos_hz", "dos_hz_bound", "dos_ratio", Rule::RatioWithin, 0.002, "within 0.2 %"},
  {"Timebase/normal_clock", "DOS ticks per second, normal clock", "1,193,182 / 65536 Hz",
   Unit::Hertz, "dos_hz", "dos_hz_bound", "dos_ratio", Rule::RatioWithin, 0.002, "within 0.2 %"},
  {"Console/idle_cpu", "host CPU of an idle console (10 s)", "one core", Unit::Percent, "figure",
   "bound", "ratio", Rule::FigureAtMost, 0.1, "<= 0.1 % of a core"},
  {"Console/idle_fast_clock", "host CPU, idle console, fast clock", "bare 1 kHz timer, sigsuspend",
   Unit::Percent, "figure", "bound", "ratio", Rule::RatioAtMost, 1.1, "<= 1.1"},
  {"Console/idle_fast_clock", "syscalls per tick, idle, fast clock", "bare 1 kHz timer, sigsuspend",
   Unit::Count, "syscalls_per_tick", "floor_syscalls_per_tick", "syscalls_ratio",
   Rule::FigureAtMost, 3, "<= 3"},
  {"Console/front_end_walker", "front end CPU, walker, fast clock", "full repaint of every frame",
   Unit::Percent, "figure", "bound", "ratio", Rule::FigureAtMost, 2.0, "<= 2 % of a core"},
  {"Console/front_end_walker", "terminal bytes/s, walker, fast clock",
   "full repaint of every frame", Unit::BytesPerSecond, "bytes_per_s", "repaint_bytes_per_s",
   "bytes_ratio", Rule::RatioAtMost, 0.1, "changed cells (<= 0.1)"},
  {"Console/key_latency", "key to screen, p50 of 200 keys", "the fastest answer",
   Unit::Milliseconds, "figure", "bound", "ratio", Rule::FigureAtMost, 0.5, "<= 0.5 ms"},
  {"Console/key_latency", "key to screen, p99 of 200 keys", "the fastest answer",
   Unit::Milliseconds, "p99_ms", "bound", "p99_ratio", Rule::FigureAtMost, 1.0, "<= 1 ms"},
  {"Kernel/tick_no_switch", "kernel tick, no switch, no signal", "the BIOS's tick handler alone",
   Unit::Nanoseconds, "kernel_ns", "bare_ns", "ratio", Rule::Information, 0, "-"},
  {"Kernel/tick_switch", "kernel tick that switches, no signal", "the BIOS's tick handler alone",
   Unit::Nanoseconds, "kernel_ns", "bare_ns", "ratio", Rule::Information, 0, "-"},
  {"Trace/off_vs_untraced", "tick that switches, tracing off", "built without the trace's hooks",
   Unit::Nanoseconds, "candidate_ns", "baseline_ns", "ratio", Rule::RatioWithin, 0.01,
   "within 1 %"},
  {"Trace/on_vs_off", "tick that switches, tracing on", "the same, tracing off",
   Unit::Nanoseconds, "candidate_ns", "baseline_ns", "ratio", Rule::Information, 0, "-"},
};
// clang-format on

std::string format_value(double value, Unit unit) {
  char text[48];
  switch (unit) {
    case Unit::Nanoseconds:
      // From 1000 ns up the value is shown in microseconds: 1234 becomes "1.23 us".
      if (value >= 1000) {
        std::snprintf(text, sizeof text, "%.3g us", value / 1000);
      } else {
        std::snprintf(text, sizeof text, "%.3g ns", value);
      }
      break;
    case Unit::Milliseconds:
      std::snprintf(text, sizeof text, "%.3g ms", value);
      break;
    case Unit::Percent:
      std::snprintf(text, sizeof text, value < 10 ? "%.3f %%" : "%.2f %%", value);
      break;
    case Unit::Hertz:
      // Six digits, because the clock targets allow only 0.2 %: 1,193,182 / 65536 prints as
      // 18.2065, while three digits would give 18.2 and hide a deviation of 0.03 Hz.
      std::snprintf(text, sizeof text, "%.6g Hz", value);
      break;
    case Unit::BytesPerSecond:
      std::snprintf(text, sizeof text, "%.3g kB/s", value / 1000);
      break;
    case Unit::Count:
      // Large counts are printed whole, since %.3g would turn 1234 into 1.23e+03.
      std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.3g", value);
      break;
  }
  return text;
}

std::string format_ratio(double ratio, Rule rule) {
  char text[32];
  // The precision has to show why a target was missed. A ratio of 1.00213 fails a tolerance of
  // 0.002, yet three decimals would print 1.002; likewise 0.0334 fails a limit of 1/30 but would
  // print as 0.033, so ratios below 0.1 get three significant digits.
  const char* format = rule == Rule::RatioWithin ? "%.5f" : ratio >= 0.1 ? "%.3f" : "%.3g";
  std::snprintf(text, sizeof text, format, ratio);
  return text;
}

// The figures of one finished run: its counters, or the error that stopped it.
struct Result {
  std::map<std::string, double> counters;
  // print_row() takes an empty string to mean that the run succeeded.
  std::string error;
};

// An absent counter gives nullopt rather than 0, because 0 is a real value here: a row with
// nothing measured beside it carries a bound and a ratio of 0.
std::optional<double> counter(const Result& r, const char* name) {
  const auto it = r.counters.find(name);
  if (it == r.counters.end()) return std::nullopt;
  return it->second;
}

// Takes a copy, because sorting the caller's vector would break the pairing by index that
// note_spread() relies on. The list must not be empty; with an even count the two middle values
// are averaged, so 1, 2, 4, 9 gives 3.
double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Judges one repetition, not the medians. A NaN ratio compares false and so fails both ratio
// rules.
bool met(const Row& row, double figure, double ratio) {
  switch (row.rule) {
    case Rule::RatioAtMost:
      return ratio <= row.limit;
    case Rule::RatioWithin:
      // Two-sided: a limit of 0.02 accepts 0.98 to 1.02, so a share that is too small fails as
      // well as one that is too large.
      return std::fabs(ratio - 1) <= row.limit;
    case Rule::FigureAtMost:
      return figure <= row.limit;
    case Rule::Information:
      return true;
  }
  return false;
}

// Uses only the name and the arguments, leaving out suffixes such as "/iterations:1" that the
// library adds to the full name. Repetitions of a benchmark therefore share one key.
std::string run_key(const benchmark::BenchmarkReporter::Run& run) {
  std::string key = run.run_name.function_name;
  if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
  return key;
}

// Reads the value from a "name : value" line, the layout of /proc/cpuinfo: "model name : X" gives
// "X". Only the first match counts, so one processor's entry stands for all. A file that cannot be
// opened and a prefix that is not found both give "?", which the callers test for.
std::string first_line_of(const char* path, const char* prefix) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    const auto colon = line.find(':');
    return colon == std::string::npos ? line : line.substr(colon + 2);
  }
  return "?";
}

// The vector extensions the processor reports, widest last (x86-64: from the flags; AArch64:
// from the features).
std::string vector_extensions() {
  // The spaces at both ends let the search below match whole words, the first and last included;
  // without them "avx" would also be found in "avx2", and "sve" in "sve2".
  std::string flags = " " + first_line_of("/proc/cpuinfo", "flags") + " ";
  if (flags == " ? ") flags = " " + first_line_of("/proc/cpuinfo", "Features") + " ";
  std::string found;
  for (const char* name : {"sse4_2", "avx", "avx2", "avx512f", "avx512bw", "avx512vl",
                           "avx512_vnni", "asimd", "sve", "sve2"}) {
    if (flags.find(std::string(" ") + name + " ") == std::string::npos) continue;
    found += (found.empty() ? "" : " ") + std::string(name);
  }
  return found.empty() ? "none seen" : found;
}

// Clang defines __GNUC__ too, so it has to be tested first or it would be reported as g++.
std::string compiler() {
#if defined(__clang__)
  return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
  return std::string("g++ ") + __VERSION__;
#else
  return "unknown compiler";
#endif
}

std::string machine_description(const double load[3]) {
  utsname host{};
  uname(&host);
  const std::string flags = first_line_of("/proc/cpuinfo", "flags");
  // The "hypervisor" flag appears in the x86 flags line when the processor is virtual. Without a
  // flags line the text searched is "?", so the description then says nothing about a virtual
  // machine.
  const bool virtual_machine = flags.find(" hypervisor") != std::string::npos;
  std::string model = first_line_of("/proc/cpuinfo", "model name");
  // Where cpuinfo has no "model name" line, the architecture name from uname() takes its place.
  if (model == "?") model = host.machine;
  char text[512];
  std::snprintf(text, sizeof text,
                "CPU: %s, %ld cores%s; vector extensions: %s\nKernel: %s %s; compiler: %s\n"
                "Load average at the start: %.2f %.2f %.2f (1, 5, 15 min)",
                model.c_str(), sysconf(_SC_NPROCESSORS_ONLN),
                virtual_machine ? " (virtual machine)" : "", vector_extensions().c_str(),
                host.sysname, host.release, compiler().c_str(), load[0], load[1], load[2]);
  return text;
}

// The library calls ReportContext() once, then ReportRuns() as benchmarks finish, then Finalize().
// Finalize() must run only once, because print_row() adds to the counts and notes without
// resetting them.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override {
    const std::string filter = benchmark::GetBenchmarkFilter();
    // The library takes "." and "all" to mean every benchmark, so they do not count as filters: a
    // row without a run is then shown as "not run" instead of being left out.
    filtered_ = !filter.empty() && filter != "." && filter != "all";
    start_ = std::chrono::steady_clock::now();
    // Taken before the benchmarks run, since they raise the load themselves. If fewer than three
    // averages are available, all three are shown as -1.
    if (getloadavg(load_, 3) != 3) load_[0] = load_[1] = load_[2] = -1;
    // Returning false would tell the library not to run the benchmarks.
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate) continue;  // the table makes its own of repetitions
      // An entry is added even for a failed run, so that print_row() can tell a failure from a
      // benchmark that never ran. It also means a key in results_ never has an empty list, which
      // median_of() depends on.
      Result& r = results_[run_key(run)].emplace_back();
      if (run.error_occurred) r.error = run.error_message;
      for (const auto& [name, value] : run.counters) r.counters[name] = value.value;
      std::fprintf(stderr, "  %-36s %8.1f s%s%s\n", run_key(run).c_str(),
                   run.real_accumulated_time, run.error_occurred ? "  error: " : "",
                   run.error_message.c_str());
    }
  }

  void Finalize() override {
    const double minutes =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() / 60;
    std::time_t now = std::time(nullptr);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("\nclocktst benchmarks, %s, %.1f minutes\n%s\n\n", date, minutes,
                machine_description(load_).c_str());
    std::printf("| %-38s | %-10s | %-31s | %-10s | %-8s | %-22s | %-7s |\n", "Figure", "Measured",
                "Bounded by (same run)", "Measured", "Ratio", "Target", "Result");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", dashes(40).c_str(), dashes(12).c_str(),
                dashes(33).c_str(), dashes(12).c_str(), dashes(10).c_str(), dashes(24).c_str(),
                dashes(9).c_str());
    // Must come before the summary and the notes: print_row() fills met_, targets_, missing_ and
    // notes_.
    for (const Row& row : kRows) print_row(row);
    std::printf("\n%d of %d targets met%s\n", met_, targets_,
                missing_ > 0 ? (", " + std::to_string(missing_) + " figures not measured").c_str()
                             : "");
    for (const std::string& note : notes_) std::printf("%s\n", note.c_str());
    print_runs_not_in_table();
  }

  // Has meaning only after Finalize(); before that both counts are 0 and the result is true.
  bool all_met() const { return met_ == targets_ && missing_ == 0; }

 private:
  static std::string dashes(int n) { return std::string(static_cast<std::size_t>(n), '-'); }

  // Names the benchmarks that ran but have no row, in the key order of results_, so their figures
  // do not go unnoticed.
  void print_runs_not_in_table() {
    std::string others;
    for (const auto& [name, result] : results_) {
      bool in_table = false;
      for (const Row& row : kRows) in_table = in_table || name == row.run;
      if (!in_table) others += (others.empty() ? "" : ", ") + name;
    }
    if (others.empty()) return;
    std::printf("Also run (their counters: --benchmark_out=FILE): %s\n", others.c_str());
  }

  // A row whose benchmark was not run (not built here, or filtered out: then the row is left
  // out) counts for nothing. A row run several times (--benchmark_repetitions=N) shows the
  // medians and is met only when every repetition meets it; the spread goes below the table.
  void print_row(const Row& row) {
    const auto it = results_.find(row.run);
    if (it == results_.end() && filtered_) return;
    // Counted before the results are read, so a run that failed or lacks a counter still weighs as
    // a target not met.
    if (row.rule != Rule::Information && it != results_.end()) ++targets_;
    std::optional<double> figure, bound, ratio;
    std::string verdict;
    if (it == results_.end()) {
      verdict = "not run";
    } else {
      std::vector<double> figures, bounds, ratios;
      // Hides the method of the same name within this block; it covers only this row's
      // repetitions.
      bool all_met = true;
      // The first repetition with an error or a missing counter ends the loop and sets the
      // verdict, and the row then shows no figures even if earlier repetitions were good.
      for (const Result& r : it->second) {
        if (!r.error.empty()) {
          // A benchmark can report that it cannot run here by starting its error message with "not
          // run". The verdict is milder, but a row with a target still counts as missing.
          verdict = r.error.rfind("not run", 0) == 0 ? "not run" : "error";
          notes_.push_back(std::string(row.figure) + ": " + r.error);
          break;
        }
        const auto f = counter(r, row.figure_counter);
        const auto b = counter(r, row.bound_counter);
        const auto q = counter(r, row.ratio_counter);
        if (!f || !b || !q) {
          verdict = "no data";
          break;
        }
        figures.push_back(*f);
        bounds.push_back(*b);
        ratios.push_back(*q);
        all_met = all_met && met(row, *f, *q);
      }
      // An empty verdict means that no repetition broke off the loop, so the three lists are
      // complete and of equal length.
      if (verdict.empty()) {
        figure = median_of(figures);
        bound = median_of(bounds);
        // The median of the ratios, not the ratio of the medians, so it may differ from the two
        // figures printed beside it. Figures 10, 20, 30 over bounds 10, 10, 30 have medians 20 and
        // 10, but ratios 1, 2, 1 with median 1.
        ratio = median_of(ratios);
        const bool ok = all_met;
        // The verdict can disagree with the ratio shown: with a limit of 1.06, repetitions at
        // 1.00, 1.02 and 1.08 show 1.020 and still read "MISSED".
        verdict = row.rule == Rule::Information ? "info" : ok ? "ok" : "MISSED";
        if (row.rule != Rule::Information && ok) ++met_;
        if (figures.size() > 1) note_spread(row, figures, ratios);
      }
    }
    // Leaves "not run", "error" and "no data". The check on results_ keeps out benchmarks that
    // never ran, which were not added to targets_ either.
    if (verdict != "ok" && verdict != "info" && verdict != "MISSED" &&
        row.rule != Rule::Information && it != results_.end()) {
      ++missing_;
    }
    // A figure with nothing measured beside it (the instruction count) shows no bound or ratio.
    if (bound && *bound == 0 && ratio && *ratio == 0) bound = ratio = std::nullopt;
    std::printf("| %-38s | %-10s | %-31s | %-10s | %-8s | %-22s | %-7s |\n", row.figure,
                figure ? format_value(*figure, row.unit).c_str() : "-", row.bound,
                bound ? format_value(*bound, row.unit).c_str() : "-",
                ratio ? format_ratio(*ratio, row.rule).c_str() : "-", row.target, verdict.c_str());
  }

  void note_spread(const Row& row, const std::vector<double>& figures,
                   const std::vector<double>& ratios) {
    // The extremes of figure and ratio are sought separately, so they may come from different
    // repetitions.
    const auto [fmin, fmax] = std::minmax_element(figures.begin(), figures.end());
    const auto [rmin, rmax] = std::minmax_element(ratios.begin(), ratios.end());
    int met_count = 0;
    // Needs figures[i] and ratios[i] to come from the same repetition, which holds because
    // print_row() appends to both lists together.
    for (std::size_t i = 0; i < figures.size(); ++i) met_count += met(row, figures[i], ratios[i]);
    char text[256];
    std::snprintf(text, sizeof text, "%s: %zu repetitions, figure %s to %s, ratio %s to %s, %d met",
                  row.figure, figures.size(), format_value(*fmin, row.unit).c_str(),
                  format_value(*fmax, row.unit).c_str(), format_ratio(*rmin, row.rule).c_str(),
                  format_ratio(*rmax, row.rule).c_str(), met_count);
    notes_.emplace_back(text);
  }

  bool filtered_ = false;
  std::chrono::steady_clock::time_point start_;
  // Keyed by run_key(), with one Result per repetition in the order they were reported.
  std::map<std::string, std::vector<Result>> results_;
  // Held back until the table is complete, so that errors and spreads do not break up its lines.
  std::vector<std::string> notes_;
  double load_[3] = {0, 0, 0};
  // Only rows with a target count here. Each one in targets_ ends in met_, in missing_ or as
  // "MISSED", so met_ + missing_ never exceeds targets_.
  int targets_ = 0, met_ = 0, missing_ = 0;
};

}  // namespace

// Declared outside the unnamed namespace because it needs external linkage to reach its definition
// in the other source file.
int count_ticks(const char* road, std::uint64_t n);  // tick_bench.cpp

int main(int argc, char** argv) {
  // --count-ticks ROAD N: only N ticks, for bench/instructions_per_tick.sh (under callgrind).
  if (argc == 4 && std::string_view(argv[1]) == "--count-ticks") {
    // Returns before the library is initialised, so no benchmark or table code runs in this mode.
    // A count that is not a number is read as 0.
    return count_ticks(argv[2], std::strtoull(argv[3], nullptr, 10));
  }
  benchmark::Initialize(&argc, argv);
  // Initialize() has removed the flags it knows from argv, so whatever remains is an error. Status
  // 2 keeps a bad command line apart from a missed target, which gives 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  std::fprintf(stderr, "clocktst benchmarks (the table follows when all have run)\n");
  TableReporter table;
  // Passing the reporter replaces the library's own console output; Finalize() has been called by
  // the time all_met() is read below.
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
  return table.all_met() ? 0 : 1;
}
