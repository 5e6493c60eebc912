// What the host core tells the machine built on it and nobody else: which host thread is the
// processor, the machine's host signals and the host timer, the stack guards' fault handler and
// the count of the machine's handler frames on a stack. Program code never includes this header
// (pc.h does not).
//
// The host core includes nothing of the machine above it. The host's signal handlers reach the
// processor and its chips through the signal lines, which boot() connects (connect_signal_lines),
// as the board's wires carry a chip's output to the processor.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstdint>

#include "machine/host/stack_switch.h"

namespace pc::internal {

// cpu_thread.cpp: the CPU thread is the thread that called boot().
bool on_cpu_thread();
void set_cpu_thread();    // the calling thread becomes the CPU thread
void clear_cpu_thread();  // at power off
bool cpu_thread_known();
pthread_t cpu_thread();
pid_t cpu_thread_tid();

// host_signals.cpp: the machine's host signals, the POSIX timer and the two signal handlers.
//
// The machine's host signals: the timer's (SIGALRM) and the wake-up that devices on other threads
// send (SIGUSR1). This is the one place that names them together.
inline constexpr int kTimerSignal = SIGALRM;
inline constexpr int kWakeUpSignal = SIGUSR1;

inline sigset_t machine_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kTimerSignal);
  sigaddset(&set, kWakeUpSignal);
  return set;
}

// The machine's host signals blocked for the object's life on the calling thread, and the mask
// put back as it was found (so a scope opened with them blocked leaves them blocked). Code that
// must not be interrupted by the machine's handlers, which may switch tasks, runs inside one.
class MachineSignalsBlocked {
 public:
  MachineSignalsBlocked() {
    const sigset_t set = machine_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~MachineSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  MachineSignalsBlocked(const MachineSignalsBlocked&) = delete;
  MachineSignalsBlocked& operator=(const MachineSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

//
// The signal lines: what the handlers do in the machine. A timer signal from the machine's timer
// runs `timer` (the oscillator's edge: the timer chip counts it and raises its request), a
// wake-up from another thread runs `wake_up` (a device there raised a request). Each first parks
// the processor when the host holds it, then records its request, then runs the processor's
// interrupt cycle, with the signals still blocked, when handler_may_deliver() says so (not when
// enough handler frames lie on the stack already). One call per signal, as the road is taken a
// thousand times a second. All are async-signal-safe.
struct SignalLines {
  void (*timer)();
  void (*wake_up)();
};
void connect_signal_lines(const SignalLines& lines);  // before install_signals()

void install_signals();
void remove_signals();
void set_host_timer_period(std::int64_t period_ns);  // real-time mode only; 0 stops it
bool start_host_timer(std::int64_t period_ns);       // false when the host refuses
bool host_timer_running();
void delete_host_timer();
void send_wake_up();  // from another thread: make the CPU thread look at its requests

// stack_guard.cpp: the fault handler of the stack guards (SIGSEGV, SIGBUS) and the CPU thread's
// alternate signal stack; at every boot, on the CPU thread.
void install_stack_guard_handler();
void open_stack_guards();  // at power-off: every guard opened

// stack_switch.cpp: at a handler's entry (the host has blocked the machine's signals) one more of
// the machine's handler frames on the running stack; at its exit (the host opens them again)
// one fewer.
void enter_handler_frame();
void leave_handler_frame();

// Whether the running handler delivers what it recorded: not when enough of the machine's handler
// frames lie on this stack already (the handlers below deliver it, since they look for
// deliverable requests after every interrupt they deliver). Asked by the signal lines, in line.
inline constexpr int kMaxDeliveringFrames = 2;
[[gnu::always_inline]] inline bool handler_may_deliver() {
  return handler_frames_on_stack.load(std::memory_order_relaxed) <= kMaxDeliveringFrames;
}

}  // namespace pc::internal
