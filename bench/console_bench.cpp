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
//   Console/idle_fast_clock   the idle console at the fast clock (arguments 0 1) beside the floor,
//                             a process of its own with a bare 1 kHz POSIX timer whose signal
//                             goes to an empty handler and a sigsuspend loop: both on one core,
//                             in 250 pairs of 20 ms slices in which one runs and the other is
//                             stopped, the order swapped from pair to pair (about 12 s). CPU of
//                             each over its slices as a share of one core, and system calls per
//                             tick of the console's processor thread and of the floor (counted
//                             by the host's raw_syscalls:sys_enter tracepoint; "not run" when the
//                             host does not let us count).
//   Console/key_latency       idle console: from a key written to the terminal until the whole
//                             answer has arrived (an unassigned key opens the dialog with
//                             "Unrecognized command.": its text and its frame's closing corner);
//                             the median and the 99th percentile of 200 keys, beside the fastest
//                             answer; in turn with them, the same keys to a program that only
//                             answers them (the pty road's own floor, for information).
//
// Counters for the table: `figure` (the project's), `bound` (the host figure beside it) and
// `ratio`; the benchmark fails (SkipWithError) when the console cannot be run.
#include <dirent.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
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
// The idle pair at the fast clock: 250 pairs of slices, the console's and the floor's, each side
// alone on one core in its slice (about 12 s in all, 5 s measured on each side).
constexpr int kIdlePairs = 250;
constexpr auto kIdleSettle = 4ms;
constexpr auto kIdleSlice = 20ms;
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

double percentile(std::vector<double> values, double p);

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

// The core for the idle pair: the one the console's processor thread last ran on, unless that is
// this benchmark's own (whose reads of /proc between the slices would then run on it too) and
// another is online.
int core_for_idle_pair(pid_t console) {
  std::ifstream stat("/proc/" + std::to_string(console) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  int core = -1;
  const auto paren = text.rfind(')');
  if (paren != std::string::npos) {
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    for (int k = 3; fields >> field; ++k) {  // field 3 is the state, 39 the processor
      if (k == 39) {
        core = std::atoi(field.c_str());
        break;
      }
    }
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (core < 0 || core >= online) core = 0;
  if (core == sched_getcpu() && online > 1) core = static_cast<int>((core + 1) % online);
  return core;
}

// Every thread of `pid` onto `core` (threads started later inherit it).
void pin_process(pid_t pid, int core) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* tasks = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      sched_setaffinity(static_cast<pid_t>(std::atoi(entry->d_name)), sizeof one, &one);
    }
    closedir(tasks);
  }
}

// One side of the idle pair: its CPU and, where the host lets us count, its processor thread's
// system calls and signals taken, summed over its slices.
struct IdleSide {
  pid_t pid = -1;
  std::function<bench::ProcessCpu()> cpu;
  int calls_fd = -1;
  int ticks_fd = -1;
  double cpu_total_ns = 0;
  double cpu_thread_total_ns = 0;  // the processor thread's share of it
  double wall_total_ns = 0;
  std::uint64_t calls = 0;
  std::uint64_t ticks = 0;
  std::vector<double> slice_pct;

  // One slice: the side runs alone on the pair's core, the other stopped. It is let go, left
  // `settle` to take the signal that waited while it was stopped, then measured for `span`.
  void run_slice(Clock::duration settle, Clock::duration span) {
    kill(pid, SIGCONT);  // our own child, by its id
    std::this_thread::sleep_for(settle);
    const std::uint64_t calls_before = read_count(calls_fd);
    const std::uint64_t ticks_before = read_count(ticks_fd);
    const bench::ProcessCpu cpu_before = cpu();
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const bench::ProcessCpu cpu_after = cpu();
    const auto end = Clock::now();
    calls += read_count(calls_fd) - calls_before;
    ticks += read_count(ticks_fd) - ticks_before;
    kill(pid, SIGSTOP);
    const double used = static_cast<double>(cpu_after.total_ns() - cpu_before.total_ns());
    const double wall = std::chrono::duration<double, std::nano>(end - start).count();
    cpu_total_ns += used;
    cpu_thread_total_ns += static_cast<double>(cpu_after.cpu_thread_ns - cpu_before.cpu_thread_ns);
    wall_total_ns += wall;
    slice_pct.push_back(100.0 * used / wall);
  }
  double pct(double ns) const { return wall_total_ns > 0 ? 100.0 * ns / wall_total_ns : 0; }
};

void BM_IdleFastClock(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {"0", "1"});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    const pid_t floor = start_floor_process(kFastClockHz);
    const int core = core_for_idle_pair(console->pid());
    pin_process(console->pid(), core);
    pin_process(floor, core);
    std::this_thread::sleep_for(200ms);  // the floor's timer is running
    std::string why;
    // Ticks are the signals each processor thread took (the idle console takes no other).
    IdleSide sides[2];
    sides[0].pid = console->pid();
    sides[0].cpu = [&console] { return console->cpu(); };
    sides[1].pid = floor;
    sides[1].cpu = [floor] { return bench::ProcessCpu{thread_cpu_ns(floor), 0}; };
    bool counting = true;
    for (IdleSide& side : sides) {
      if (counting) side.calls_fd = count_events_of(side.pid, "raw_syscalls/sys_enter", why);
      if (side.calls_fd >= 0) {
        side.ticks_fd = count_events_of(side.pid, "signal/signal_deliver", why);
      }
      counting = side.ticks_fd >= 0;
    }
    for (IdleSide& side : sides) kill(side.pid, SIGSTOP);
    for (int pair = 0; pair < kIdlePairs; ++pair) {
      const int first = pair % 2;  // the order swapped from pair to pair
      sides[first].run_slice(kIdleSettle, kIdleSlice);
      sides[1 - first].run_slice(kIdleSettle, kIdleSlice);
    }
    for (IdleSide& side : sides) kill(side.pid, SIGCONT);
    kill(floor, SIGKILL);  // our own child, by its id
    waitpid(floor, nullptr, 0);
    for (IdleSide& side : sides) {
      for (const int fd : {side.calls_fd, side.ticks_fd}) {
        if (fd >= 0) close(fd);
      }
    }
    const IdleSide& ours = sides[0];
    const IdleSide& bare = sides[1];
    set_figures(state, ours.pct(ours.cpu_total_ns), bare.pct(bare.cpu_total_ns));
    state.counters["cpu_thread_pct"] = ours.pct(ours.cpu_thread_total_ns);
    std::vector<double> pair_ratios;
    for (std::size_t i = 0; i < ours.slice_pct.size(); ++i) {
      if (bare.slice_pct[i] > 0) pair_ratios.push_back(ours.slice_pct[i] / bare.slice_pct[i]);
    }
    if (!pair_ratios.empty()) state.counters["median_pair_ratio"] = percentile(pair_ratios, 0.5);
    state.counters["core"] = core;
    if (counting && ours.ticks > 0 && bare.ticks > 0) {
      const double per_tick = static_cast<double>(ours.calls) / static_cast<double>(ours.ticks);
      const double floor_per_tick =
          static_cast<double>(bare.calls) / static_cast<double>(bare.ticks);
      state.counters["syscalls_per_tick"] = per_tick;
      state.counters["floor_syscalls_per_tick"] = floor_per_tick;
      state.counters["syscalls_ratio"] = per_tick / floor_per_tick;
      state.counters["ticks_per_s"] = static_cast<double>(ours.ticks) / (ours.wall_total_ns / 1e9);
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

// The share of the values above `limit`, in per cent.
double share_over(const std::vector<double>& values, double limit) {
  const auto over =
      std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
  return 100.0 * static_cast<double>(over) / static_cast<double>(values.size());
}

struct KeyAnswer {
  double whole_ms;  // until the read that completed the whole answer
  double text_ms;   // until the read that brought its text
};

// One unassigned key and the time to its whole answer; nullopt when it did not come within 2 s.
// Then a key that takes the answer away, and `quiet` without output.
std::optional<KeyAnswer> time_key(bench::TerminalSession& session,
                                  std::chrono::milliseconds quiet) {
  const std::uint64_t from = session.bytes_read();
  const auto sent = Clock::now();
  session.send("x");
  const auto text = session.wait_for("Unrecognized", from, 2s);
  const auto corner = text ? session.wait_for(kClosingCorner, from, 2s) : text;
  if (!corner) return std::nullopt;
  const KeyAnswer answer{seconds(std::max(*text, *corner) - sent) * 1e3,
                         seconds(*text - sent) * 1e3};
  session.send(" ");  // closes the message
  session.wait_quiet(quiet, 1s);
  return answer;
}

// Beside the console, key by key in turn (the order swapped from key to key), the same keys go to
// the pty road's floor (bench/pty_echo.cpp): a program that answers at once with a frame of the
// same size. Its times are what the pty's kernel worker and the reader cost on this host at this
// load; a tail it shows is one no console could avoid (results.json: `echo_p50_ms`, `echo_p90_ms`,
// `echo_p99_ms`, `echo_fastest_ms`, and the share of answers over 1 ms beside the console's,
// `echo_over_1ms_pct` and `over_1ms_pct`).
void BM_KeyLatency(benchmark::State& state) {
  for (auto _ : state) {
    auto console = start_console(state, {});
    if (!console) break;
    console->wait_quiet(200ms, 2s);
    std::string echo_error;
    auto echo = bench::TerminalSession::start_program(bench::pty_echo_program(), {}, echo_error);
    if (echo) echo->wait_quiet(50ms, 2s);
    std::vector<double> latencies_ms;
    std::vector<double> text_ms;  // until the read that brought the text (for information)
    std::vector<double> echo_ms;
    for (int k = 0; k < kLatencyKeys; ++k) {
      if (echo && k % 2 != 0) {
        if (const auto answer = time_key(*echo, 5ms)) echo_ms.push_back(answer->whole_ms);
      }
      const auto answer = time_key(*console, 3 * kFrame);
      if (!answer) {
        state.SkipWithError("the console did not answer a key within 2 s");
        break;
      }
      latencies_ms.push_back(answer->whole_ms);
      text_ms.push_back(answer->text_ms);
      if (echo && k % 2 == 0) {
        if (const auto echoed = time_key(*echo, 5ms)) echo_ms.push_back(echoed->whole_ms);
      }
    }
    if (latencies_ms.size() < static_cast<std::size_t>(kLatencyKeys)) break;
    const double fastest = percentile(latencies_ms, 0.0);
    set_figures(state, percentile(latencies_ms, 0.5), fastest);  // the median key
    state.counters["p99_ms"] = percentile(latencies_ms, 0.99);
    state.counters["p99_ratio"] = percentile(latencies_ms, 0.99) / fastest;
    state.counters["p90_ms"] = percentile(latencies_ms, 0.90);
    state.counters["p95_ms"] = percentile(latencies_ms, 0.95);
    state.counters["worst_ms"] = percentile(latencies_ms, 1.0);
    state.counters["text_p50_ms"] = percentile(text_ms, 0.5);
    state.counters["text_p99_ms"] = percentile(text_ms, 0.99);
    state.counters["over_1ms_pct"] = share_over(latencies_ms, 1.0);
    if (!echo_ms.empty()) {
      state.counters["echo_p50_ms"] = percentile(echo_ms, 0.5);
      state.counters["echo_p90_ms"] = percentile(echo_ms, 0.9);
      state.counters["echo_p99_ms"] = percentile(echo_ms, 0.99);
      state.counters["echo_fastest_ms"] = percentile(echo_ms, 0.0);
      state.counters["echo_over_1ms_pct"] = share_over(echo_ms, 1.0);
    }
  }
}
BENCHMARK(BM_KeyLatency)->Name("Console/key_latency")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
