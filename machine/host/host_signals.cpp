// The host side of the hardware interrupts: the POSIX timer that stands for the timer chip's
// oscillator, and the two signal handlers that turn host signals into interrupt requests.
//
// Host: the timer (real-time mode) fires SIGALRM at the CPU thread alone (SIGEV_THREAD_ID); device
// wake-ups from other threads are SIGUSR1, sent to the CPU thread with pthread_kill. A handler
// runs on the stack of the task it interrupted, which then holds the task's whole register state
// in the host signal frame, and the kernel may leave the handler on another task's stack; so
// neither handler uses an alternate stack.
//
// Bounded nesting. Both handlers run with both signals blocked (the host blocks them on entry and
// puts the mask back on return) and deliver with them still blocked: a signal that comes
// meanwhile waits in the host and merges with others of its kind. Only a switch to a stack that
// was left with the signals open (a task switched out from task code, or a task being started)
// opens them, and a switch back to a stack left inside a handler blocks them again
// (stack_switch.h): the task switched to runs interruptible, and no handler frame ever finds the
// signals open on its own stack. Each stack also counts the machine's handler frames on it, and a
// handler that finds kMaxDeliveringFrames frames below it only records its request (the handlers
// below deliver it, since they look for deliverable requests after every interrupt they
// deliver): at most kMaxDeliveringFrames + 1 handler frames lie on one stack whatever the host
// does, one in the way described. The controller merges the requests of one line into one, as
// the chip does.
//
// Halted. While the processor is halted (cpu.cpp) a handler only records its request and marks
// the halt's poll entry; the halt delivers when it wakes, with the signals open.
//
// Outside signals. A timer signal that does not come from the machine's own timer (its si_code
// is not SI_TIMER or its value is not the machine's), and a wake-up that was not sent by this
// process with pthread_kill, is counted and otherwise ignored.
//
// Lost ticks. The host reports with each timer signal how many expirations it could not deliver
// because the previous signal was still pending (si_overrun, the count timer_getoverrun gives);
// they are counted as lost ticks. The controller holds one request per line, so they raise no
// interrupt of their own.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "machine/host/diagnostics.h"
#include "machine/host/host_signals.h"
#include "machine/host/internal.h"
#include "machine/host/stack_switch.h"
#include "machine/host/tick_placement.h"
#include "machine/host/trace.h"

namespace pc {

namespace {

using internal::kTimerSignal;
using internal::kWakeUpSignal;
using internal::machine_signal_set;


std::atomic<bool> installed{false};
std::atomic<bool> timer_exists{false};
timer_t host_timer{};
std::atomic<std::uint64_t> outside_signals{0};
std::atomic<std::uint64_t> lost{0};
PC_TICK_STATE internal::SignalLines lines{};

// The value the machine's timer carries in its signals: the address of this object.
const char timer_identity = 0;

bool from_machine_timer(const siginfo_t* info) {
  return info->si_code == SI_TIMER && info->si_value.sival_ptr == &timer_identity;
}

// The process's id, taken when the handlers are installed: asking the host at every key's
// wake-up (sender and receiver each) would be a system call each time.
std::atomic<pid_t> own_pid{0};

bool from_this_process(const siginfo_t* info) {
  return info->si_code == SI_TKILL && info->si_pid == own_pid.load(std::memory_order_relaxed);
}

// The processor thread's errno, whose address is taken when the handlers are installed (on that
// thread): the handlers run on it alone, as their senders are checked first, and asking the C
// library for the address at every signal would be a call each time.
PC_TICK_STATE int* processor_errno = nullptr;

// Expirations the host could not deliver while the previous signal was pending. Out of line:
// the signal's usual road keeps nothing of the host's report across the line.
[[gnu::noinline]] void count_lost_ticks(int overrun) {
  lost.fetch_add(static_cast<std::uint64_t>(overrun), std::memory_order_relaxed);
  trace::note_lost_ticks(static_cast<std::uint64_t>(overrun));
}

// The timer line runs the delivery too (it publishes the screen first): the delivery may switch
// tasks, and this handler then finishes only when its task runs again.
PC_TICK_CODE void on_timer_signal(int, siginfo_t* info, void*) {
  if (!from_machine_timer(info)) {
    outside_signals.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (info->si_overrun > 0) count_lost_ticks(info->si_overrun);
  const int saved_errno = *processor_errno;
  internal::enter_handler_frame();
  lines.timer();
  *processor_errno = saved_errno;
  internal::leave_handler_frame();
}

// A device on another thread has raised a request (a key typed, a serial line): the wake-up line
// lets it reach the controller, and whatever is pending is delivered.
void on_wake_up_signal(int, siginfo_t* info, void*) {
  if (!from_this_process(info)) {
    outside_signals.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const int saved_errno = *processor_errno;
  internal::enter_handler_frame();
  lines.wake_up();
  *processor_errno = saved_errno;
  internal::leave_handler_frame();
}

void install_handler(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_mask = machine_signal_set();
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void default_handler(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

int timer_signal() { return kTimerSignal; }
int keyboard_signal() { return kWakeUpSignal; }

std::uint64_t outside_signals_ignored() { return outside_signals.load(std::memory_order_relaxed); }

std::uint64_t lost_ticks() { return lost.load(std::memory_order_relaxed); }

void send_timer_signal() {
  if (!installed.load(std::memory_order_acquire) || !internal::cpu_thread_known()) return;
  siginfo_t info{};
  info.si_signo = kTimerSignal;
  info.si_code = SI_TIMER;
  info.si_value.sival_ptr = const_cast<char*>(&timer_identity);
  syscall(SYS_rt_tgsigqueueinfo, own_pid.load(std::memory_order_relaxed),
          internal::cpu_thread_tid(), kTimerSignal, &info);
}

sigevent timer_signal_event() {
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = kTimerSignal;
  event.sigev_value.sival_ptr = const_cast<char*>(&timer_identity);
  event._sigev_un._tid = internal::cpu_thread_tid();
  return event;
}

void block_machine_signals() {
  const sigset_t set = machine_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace internal {

void connect_signal_lines(const SignalLines& connected) { lines = connected; }

void install_signals() {
  own_pid.store(getpid(), std::memory_order_relaxed);
  processor_errno = &errno;
  outside_signals.store(0, std::memory_order_relaxed);
  lost.store(0, std::memory_order_relaxed);
  install_handler(kTimerSignal, on_timer_signal);
  install_handler(kWakeUpSignal, on_wake_up_signal);
  const sigset_t set = machine_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  machine_signals_blocked.store(false, std::memory_order_relaxed);
  handler_frames_on_stack.store(0, std::memory_order_relaxed);
  installed.store(true, std::memory_order_release);
}

void remove_signals() {
  installed.store(false, std::memory_order_release);
  delete_host_timer();
  const MachineSignalsBlocked blocked;
  // Drain what is still pending, so that no late signal meets the default action.
  const sigset_t set = machine_signal_set();
  const timespec no_wait{};
  while (sigtimedwait(&set, nullptr, &no_wait) > 0) {
  }
  default_handler(kTimerSignal);
  default_handler(kWakeUpSignal);
}

bool start_host_timer(std::int64_t period_ns) {
  sigevent event = timer_signal_event();
  if (timer_create(CLOCK_MONOTONIC, &event, &host_timer) != 0) return false;
  timer_exists.store(true, std::memory_order_release);
  set_host_timer_period(period_ns);
  return true;
}

bool host_timer_running() { return timer_exists.load(std::memory_order_acquire); }

void set_host_timer_period(std::int64_t period_ns) {
  if (!timer_exists.load(std::memory_order_acquire)) return;
  itimerspec spec{};
  if (period_ns != 0) {
    spec.it_interval.tv_nsec = period_ns;
    spec.it_value = spec.it_interval;
  }
  timer_settime(host_timer, 0, &spec, nullptr);
}

void delete_host_timer() {
  if (!timer_exists.exchange(false)) return;
  timer_delete(host_timer);
}

// tgkill with the process id kept at install, where pthread_kill would ask the host for it.
void send_wake_up() {
  if (!installed.load(std::memory_order_acquire) || !cpu_thread_known()) return;
  syscall(SYS_tgkill, own_pid.load(std::memory_order_relaxed), cpu_thread_tid(), kWakeUpSignal);
}

}  // namespace internal

}  // namespace pc
