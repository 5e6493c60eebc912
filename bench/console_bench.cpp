// Benchmarks of the console as a user runs it: the real clocktst with its terminal front end on a
// pseudo-terminal of our own (terminal_session.h).
//
//   Console/idle_cpu          host CPU of the whole console process with no task (normal clock)
//                             over 10 s, as a share of one core; in results.json beside it the
//                             same floor as below at the normal clock's 18.2 Hz (`floor_pct`).
//   Console/front_end_walker  one wandering task at the fast clock (arguments 0 1 -1, then L):
//                             the front end's threads' CPU and the bytes written to the terminal,
//                             in 250 ms slices that alternate with slices in which the front end
//                             is made to repaint the whole screen at every frame (a SIGWINCH
//                             every 20 ms makes it redraw everything, as after a resize).
//   Console/idle_fast_clock   the idle console at the fast clock (arguments 0 1) for 10 s beside
//                             the floor, a process of its own with a bare 1 kHz POSIX timer whose
//                             signal goes to an empty handler and a sigsuspend loop, run at the
//                             same time: CPU of each as a share of one core, and system calls per
//                             tick of the console's processor thread and of the floor (counted by
//                             the host's raw_syscalls:sys_enter tracepoint; "not run" when the
//                             host does not let us count).
//   Console/key_latency       idle console: from a key written to the terminal until the whole
//                             answer has arrived (an unassigned key opens the dialog with
//                             "Unrecognized command.": its text and its frame's closing corner);
//                             the median and the 99th percentile of 200 keys, beside the fastest
//                             answer.
//
// Counters for the table: `figure` (the project's), `bound` (the host figure beside it) and
// `ratio`; the benchmark fails (SkipWithError) when the console cannot be run.
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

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
constexpr int kLatencyKeys = 200;
constexpr double kFastClockHz = 1'193'182.0 / 1191;
constexpr double kNormalClockHz = 1'193'182.0 / 65536;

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

pid_t start_floor_process(double hz);
std::uint64_t thread_cpu_ns(pid_t pid);

// Beside the figure, for information (results.json, `floor_pct`): a bare timer at the normal
// clock's rate in a sigsuspend loop, run at the same time, which is what the host's wake-ups at
// 18.2 Hz cost by themselves on this host at this load.
void BM_IdleCpu(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    const pid_t floor = start_floor_process(kNormalClockHz);
    std::this_thread::sleep_for(200ms);  // the floor's timer is running
    const bench::ProcessCpu before = console->cpu();
    const std::uint64_t floor_before = thread_cpu_ns(floor);
    const auto start = Clock::now();
    std::this_thread::sleep_for(kIdleSpan);
    const bench::ProcessCpu after = console->cpu();
    const std::uint64_t floor_after = thread_cpu_ns(floor);
    const double wall_ns = seconds(Clock::now() - start) * 1e9;
    kill(floor, SIGKILL);  // our own child, by its id
    waitpid(floor, nullptr, 0);
    const double cpu_ns = static_cast<double>(after.total_ns() - before.total_ns());
    set_figures(state, 100.0 * cpu_ns / wall_ns, 100.0);  // percent of one core
    state.counters["cpu_thread_pct"] =
        100.0 * static_cast<double>(after.cpu_thread_ns - before.cpu_thread_ns) / wall_ns;
    state.counters["floor_pct"] = 100.0 * static_cast<double>(floor_after - floor_before) / wall_ns;
  }
}
BENCHMARK(BM_IdleCpu)->Name("Console/idle_cpu")->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Idle console at the fast clock, beside a bare timer ----

// The floor: a child process that does nothing but take a timer's signal (at `hz`) in an empty
// handler from a sigsuspend loop (the least any idle program with such a timer costs the host).
void floor_handler(int) {}

pid_t start_floor_process(double hz) {
  const pid_t child = fork();
  if (child != 0) return child;
  struct sigaction action {};
  action.sa_handler = floor_handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGALRM);
  sigset_t open;
  pthread_sigmask(SIG_BLOCK, &blocked, &open);
  sigdelset(&open, SIGALRM);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) _exit(1);
  itimerspec spec{};
  spec.it_interval.tv_nsec = static_cast<long>(1e9 / hz + 0.5);
  spec.it_value = spec.it_interval;
  timer_settime(timer, 0, &spec, nullptr);
  for (;;) sigsuspend(&open);
}

// On-CPU time of a single-threaded process (its main thread), from /proc/PID/schedstat.
std::uint64_t thread_cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  std::uint64_t ns = 0;
  in >> ns;
  return ns;
}

// Counts one tracepoint's events (raw_syscalls/sys_enter: the system calls; signal/
// signal_deliver: the signals taken) of one thread; -1 and the reason when the host does not let
// us.
int count_events_of(pid_t tid, const std::string& event, std::string& why) {
  std::ifstream id_file("/sys/kernel/tracing/events/" + event + "/id");
  std::uint64_t id = 0;
  if (!(id_file >> id)) {
    std::ifstream old("/sys/kernel/debug/tracing/events/" + event + "/id");
    if (!(old >> id)) {
      why = "not run: the host's tracing (" + event + ") cannot be read";
      return -1;
    }
  }
  perf_event_attr attr{};
  attr.type = PERF_TYPE_TRACEPOINT;
  attr.size = sizeof attr;
  attr.config = id;
  attr.disabled = 1;
  const int fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, tid, -1, -1, 0));
  if (fd < 0) {
    why = "not run: the host refuses to count its events (perf_event_paranoid)";
    return -1;
  }
  ioctl(fd, PERF_EVENT_IOC_RESET, 0);
  ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  return fd;
}

std::uint64_t read_count(int fd) {
  std::uint64_t count = 0;
  if (fd < 0 || read(fd, &count, sizeof count) != sizeof count) return 0;
  return count;
}

void BM_IdleFastClock(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {"0", "1"});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    const pid_t floor = start_floor_process(kFastClockHz);
    std::this_thread::sleep_for(200ms);  // the floor's timer is running
    std::string why;
    // Ticks are the signals each thread took (the idle console takes no other), so that calls
    // and ticks are counted over exactly the same window.
    const int console_calls = count_events_of(console->pid(), "raw_syscalls/sys_enter", why);
    const int floor_calls =
        console_calls >= 0 ? count_events_of(floor, "raw_syscalls/sys_enter", why) : -1;
    const int console_ticks =
        floor_calls >= 0 ? count_events_of(console->pid(), "signal/signal_deliver", why) : -1;
    const int floor_ticks =
        console_ticks >= 0 ? count_events_of(floor, "signal/signal_deliver", why) : -1;
    const bench::ProcessCpu before = console->cpu();
    const std::uint64_t floor_before = thread_cpu_ns(floor);
    // The counts are taken over the span itself, from their reset to their read, so that ticks
    // (the span at the timer's rate) and calls cover the same time.
    for (const int fd : {console_calls, floor_calls, console_ticks, floor_ticks}) {
      if (fd >= 0) ioctl(fd, PERF_EVENT_IOC_RESET, 0);
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(kIdleSpan);
    const std::uint64_t calls = read_count(console_calls);
    const std::uint64_t floor_call_count = read_count(floor_calls);
    const std::uint64_t ticks = read_count(console_ticks);
    const std::uint64_t floor_tick_count = read_count(floor_ticks);
    const double span_s = seconds(Clock::now() - start);
    const bench::ProcessCpu after = console->cpu();
    const std::uint64_t floor_after = thread_cpu_ns(floor);
    kill(floor, SIGKILL);  // our own child, by its id
    waitpid(floor, nullptr, 0);
    for (const int fd : {console_calls, floor_calls, console_ticks, floor_ticks}) {
      if (fd >= 0) close(fd);
    }
    const double cpu_pct = 100.0 * static_cast<double>(after.total_ns() - before.total_ns()) /
                           (span_s * 1e9);
    const double floor_pct =
        100.0 * static_cast<double>(floor_after - floor_before) / (span_s * 1e9);
    set_figures(state, cpu_pct, floor_pct);
    state.counters["cpu_thread_pct"] =
        100.0 * static_cast<double>(after.cpu_thread_ns - before.cpu_thread_ns) / (span_s * 1e9);
    if (floor_ticks >= 0 && ticks > 0 && floor_tick_count > 0) {
      const double per_tick = static_cast<double>(calls) / static_cast<double>(ticks);
      const double floor_per_tick =
          static_cast<double>(floor_call_count) / static_cast<double>(floor_tick_count);
      state.counters["syscalls_per_tick"] = per_tick;
      state.counters["floor_syscalls_per_tick"] = floor_per_tick;
      state.counters["syscalls_ratio"] = per_tick / floor_per_tick;
      state.counters["ticks_per_s"] = static_cast<double>(ticks) / span_s;
    } else {
      state.SetLabel(why);
    }
  }
}
BENCHMARK(BM_IdleFastClock)
    ->Name("Console/idle_fast_clock")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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

// The answer is on the screen when both its text and the dialog's frame have arrived. The
// terminal library draws changed rows from the top down, so the frame's bottom right-hand corner
// is the last of the dialog's cells to go out, and its shadow follows in the same frame. The
// text is looked for as well: a publish of the screen between the processor's drawing of the
// frame and of the text (the timer's, every 16 ms) sends the frame first, the text in a second
// frame.
constexpr const char* kClosingCorner = "\u255D";  // the double frame's bottom right-hand corner

void BM_KeyLatency(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    std::vector<double> latencies_ms;
    std::vector<double> text_ms;  // until the read that brought the text (for information)
    for (int k = 0; k < kLatencyKeys; ++k) {
      const std::uint64_t from = console->bytes_read();
      const auto sent = Clock::now();
      console->send("x");
      const auto text = console->wait_for("Unrecognized", from, 2s);
      const auto corner = text ? console->wait_for(kClosingCorner, from, 2s) : text;
      if (!corner) {
        state.SkipWithError("the console did not answer a key within 2 s");
        break;
      }
      latencies_ms.push_back(seconds(std::max(*text, *corner) - sent) * 1e3);
      text_ms.push_back(seconds(*text - sent) * 1e3);
      console->send(" ");  // closes the message
      console->wait_quiet(3 * kFrame, 1s);
    }
    if (latencies_ms.empty()) break;
    const double fastest = percentile(latencies_ms, 0.0);
    set_figures(state, percentile(latencies_ms, 0.5), fastest);  // the median key
    state.counters["p99_ms"] = percentile(latencies_ms, 0.99);
    state.counters["p99_ratio"] = percentile(latencies_ms, 0.99) / fastest;
    state.counters["p90_ms"] = percentile(latencies_ms, 0.90);
    state.counters["p95_ms"] = percentile(latencies_ms, 0.95);
    state.counters["worst_ms"] = percentile(latencies_ms, 1.0);
    state.counters["text_p50_ms"] = percentile(text_ms, 0.5);
    state.counters["text_p99_ms"] = percentile(text_ms, 0.99);
  }
}
BENCHMARK(BM_KeyLatency)->Name("Console/key_latency")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
