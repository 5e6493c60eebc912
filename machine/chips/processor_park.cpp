// Host: parking the processor's thread inside the machine's signal handlers.
//
// State, shared with the front end's threads: `held` is set while the host wants the processor
// held (paused, or stepping); `step_end` is the count of timer interrupts delivered since boot
// at which a step ends (a pause: 0, ended already). The parked handler sleeps on a futex word,
// which every change of the state bumps.
#include "machine/chips/processor_park.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "machine/chips/internal.h"
#include "machine/chips/pit.h"
#include "machine/chips/video.h"
#include "machine/host/host_signals.h"
#include "machine/host/task_view.h"
#include "machine/host/trace.h"

namespace pc {

namespace {

bool held() {
  return (internal::signal_line_extras.load(std::memory_order_acquire) &
          internal::kLineParkAsked) != 0;
}

void set_held(bool value) {
  if (value) {
    internal::signal_line_extras.fetch_or(internal::kLineParkAsked, std::memory_order_release);
  } else {
    internal::signal_line_extras.fetch_and(static_cast<std::uint8_t>(~internal::kLineParkAsked),
                                           std::memory_order_release);
  }
}

std::atomic<std::uint64_t> step_end{0};
std::atomic<bool> parked{false};
std::atomic<std::uint32_t> change{0};  // the futex word: bumped by every change of the state

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
          nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX,
          nullptr, nullptr, 0);
}

void changed() {
  change.fetch_add(1, std::memory_order_release);
  futex_wake(change);
}

// Counted at the delivery, not at the signal: a signal whose request merged with one still
// waiting (the processor thread kept from running for a period) delivers no tick of its own, and
// a step of N still lets N ticks through.
bool step_done() {
  return internal::timer_interrupts_delivered() >= step_end.load(std::memory_order_acquire);
}

bool stay_parked() { return held() && step_done(); }

void park() {
  const int saved_errno = errno;
  const sigset_t machine_signals = internal::machine_signal_set();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &machine_signals, &saved);
  internal::set_host_timer_period(0);
  trace::note(trace::Kind::Pause, -1);
  publish_screen();
  run_task_view_publisher();
  parked.store(true, std::memory_order_release);
  changed();
  for (;;) {
    const std::uint32_t seen = change.load(std::memory_order_acquire);
    if (!stay_parked()) break;
    futex_wait(change, seen);
  }
  parked.store(false, std::memory_order_release);
  trace::note(trace::Kind::Continue, -1);
  internal::set_host_timer_period(internal::timer_period_ns());
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = saved_errno;
}

}  // namespace

void pause_processor() {
  if (!internal::host_timer_running()) return;
  step_end.store(0, std::memory_order_release);
  set_held(true);
  changed();
  internal::send_wake_up();
  wait_until_parked(2000);
}

bool wait_until_parked(int limit_ms) {
  for (int i = 0; i < limit_ms * 4; ++i) {
    if (!held()) return false;
    if (parked.load() && step_done()) return true;
    const timespec pause{0, 250'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void resume_processor() {
  set_held(false);
  changed();
}

// The parked handler leaves, the step's ticks come, and the timer signal after them parks it
// again.
void step_processor(std::uint32_t ticks) {
  if (!parked.load(std::memory_order_acquire) || ticks == 0) return;
  // Parked: no interrupt is delivered until the step lets the handler go.
  step_end.store(internal::timer_interrupts_delivered() + ticks, std::memory_order_release);
  changed();
}

bool processor_paused() { return parked.load(std::memory_order_acquire); }

namespace internal {

void park_as_asked() {
  if (!held()) return;
  if (parked.load(std::memory_order_relaxed)) return;  // a signal inside the park itself
  if (!step_done()) return;                             // a step under way
  park();
}

}  // namespace internal

}  // namespace pc
