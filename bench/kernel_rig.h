// The kernel installed on a machine in manual mode, with the road of the timer signal under the
// benchmark's control: the machine's own handler (signal, interrupt controller, vector 08h, the
// kernel's tick handler) or an empty handler with the same flags, the host's floor for one
// interrupt. Shared by tick_bench.cpp and busy_loss_bench.cpp.
//
// Host: in manual mode the machine runs no timer of its own; the benchmarks raise the timer
// signal themselves, as the machine's timer sends it (pc::send_timer_signal, or a POSIX timer
// made from pc::timer_signal_event): the machine ignores timer signals from anywhere else.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "kernel/clockint.h"
#include "machine/pc.h"

namespace bench {

struct SignalRoad {
  pid_t pid = 0;
  pid_t tid = 0;  // the CPU thread: the benchmark's own
  struct sigaction machine {};
  struct sigaction empty {};
};

inline SignalRoad& road() {
  static SignalRoad r;
  return r;
}

inline void empty_signal_handler(int, siginfo_t*, void*) {}

inline void use_machine_handler() { sigaction(pc::timer_signal(), &road().machine, nullptr); }
inline void use_empty_handler() { sigaction(pc::timer_signal(), &road().empty, nullptr); }

// One timer signal to the calling thread, n times.
inline void raise_timer_signals(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) pc::send_timer_signal();
}

// Boots the machine in manual mode and installs the kernel (slot 0 is the caller) at the fast
// clock: the hot path, on which 54 of 55 ticks are acknowledged by the kernel itself.
inline void install_kernel() {
  pc::boot({pc::ClockMode::Manual});
  pc::set_diagnostics_quiet(true);
  InitializeTaskQueue();  // a fresh table: earlier benchmarks left their tasks in it
  FastClock = 1;
  SetUpSystem();
  SignalRoad& r = road();
  r.pid = getpid();
  r.tid = static_cast<pid_t>(syscall(SYS_gettid));
  sigaction(pc::timer_signal(), nullptr, &r.machine);
  r.empty = r.machine;  // same flags and mask, empty body
  r.empty.sa_sigaction = empty_signal_handler;
}

inline void remove_kernel() {
  use_machine_handler();
  RestoreSystem();
  pc::power_off();
}

// Activates a task and raises ticks until it has run and handed the processor back.
inline void start_task(TaskFunc task, std::int16_t priority) {
  const std::int16_t slot = ActivateTask(task, nullptr, priority);
  while (slot >= 0 && IsTaskActive(slot) == 0) pc::tick();
}

}  // namespace bench
