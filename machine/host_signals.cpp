// The host side of the hardware interrupts: the POSIX timer that stands for the timer chip's
// oscillator, and the two signal handlers that turn host signals into interrupt requests.
//
// Host: the timer (real-time mode) fires SIGALRM at the CPU thread alone (SIGEV_THREAD_ID); device
// wake-ups from other threads are SIGUSR1, sent to the CPU thread with pthread_kill. Both handlers
// are installed with SA_NODEFER | SA_RESTART and without SA_ONSTACK: a handler runs on the stack
// of the task it interrupted, which then holds the task's whole register state in the host signal
// frame, and the kernel may leave the handler on another task's stack. SA_NODEFER keeps the signal
// open meanwhile, so that the task switched to can be interrupted like any other.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "machine/cpu.h"
#include "machine/diagnostics.h"
#include "machine/internal.h"
#include "machine/machine.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/processor_park.h"

namespace pc {

namespace {

constexpr int kTimerSignal = SIGALRM;
constexpr int kWakeUpSignal = SIGUSR1;

std::atomic<bool> installed{false};
std::atomic<bool> timer_exists{false};
timer_t host_timer{};

sigset_t machine_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, kTimerSignal);
  sigaddset(&set, kWakeUpSignal);
  return set;
}

// The screen is published first: the delivery may switch tasks, and this handler then finishes
// only when its task runs again.
void on_timer_signal(int) {
  internal::park_if_asked(true);
  const int saved_errno = errno;
  internal::count_host_timer_signal();
  internal::publish_screen_on_timer_signal();
  internal::run_timer_probe();
  raise_irq(kIrqTimer);
  errno = saved_errno;
}

// A device on another thread has raised a request (a key typed, a serial line): the keyboard
// controller raises IRQ 1 while it holds a key, and whatever is pending is delivered.
void on_wake_up_signal(int) {
  internal::park_if_asked(false);
  const int saved_errno = errno;
  internal::publish_screen_if_due();
  if (internal::keyboard_has_keys()) raise_irq(kIrqKeyboard);
  deliver_pending_interrupts();
  errno = saved_errno;
}

void install_handler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER | SA_RESTART;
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

void block_machine_signals() {
  const sigset_t set = machine_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace internal {

void install_signals() {
  install_handler(kTimerSignal, on_timer_signal);
  install_handler(kWakeUpSignal, on_wake_up_signal);
  const sigset_t set = machine_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  installed.store(true, std::memory_order_release);
}

void remove_signals() {
  installed.store(false, std::memory_order_release);
  delete_host_timer();
  const sigset_t set = machine_signal_set();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &set, &saved);
  // Drain what is still pending, so that no late signal meets the default action.
  const timespec no_wait{};
  while (sigtimedwait(&set, nullptr, &no_wait) > 0) {
  }
  default_handler(kTimerSignal);
  default_handler(kWakeUpSignal);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

bool start_host_timer() {
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = kTimerSignal;
  event._sigev_un._tid = gettid();
  if (timer_create(CLOCK_MONOTONIC, &event, &host_timer) != 0) return false;
  timer_exists.store(true, std::memory_order_release);
  set_host_timer_interval(pit_divisor());
  return true;
}

bool host_timer_running() { return timer_exists.load(std::memory_order_acquire); }

void set_host_timer_interval(std::uint32_t divisor) {
  if (!timer_exists.load(std::memory_order_acquire)) return;
  itimerspec spec{};
  if (divisor != 0) {
    spec.it_interval.tv_nsec = internal::period_ns_of(divisor);
    spec.it_value = spec.it_interval;
  }
  timer_settime(host_timer, 0, &spec, nullptr);
}

void delete_host_timer() {
  if (!timer_exists.exchange(false)) return;
  timer_delete(host_timer);
}

void send_wake_up() {
  if (!installed.load(std::memory_order_acquire) || !cpu_thread_known()) return;
  pthread_kill(cpu_thread(), kWakeUpSignal);
}

}  // namespace internal

}  // namespace pc
