// Host: parking the processor's thread inside the machine's signal handlers.
//
// State, shared with the front end's threads: `held` is set while the host wants the processor
// held (paused, or stepping); `budget` is the number of timer ticks a step still lets through.
// The parked handler sleeps on a futex word, which every change of the state bumps.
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
#include "machine/chips/pic.h"
#include "machine/chips/pit.h"
#include "machine/chips/video.h"
#include "machine/host/host_signals.h"
#include "machine/host/task_view.h"
#include "machine/host/trace.h"

namespace pc {

std::atomic<bool> internal::processor_held{false};

namespace {

std::atomic<bool>& held = internal::processor_held;
std::atomic<std::uint32_t> budget{0};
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

bool stay_parked() {
  return held.load(std::memory_order_acquire) && budget.load(std::memory_order_acquire) == 0;
}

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
  budget.store(0, std::memory_order_release);
  held.store(true, std::memory_order_release);
  changed();
  internal::send_wake_up();
  wait_until_parked(2000);
}

bool wait_until_parked(int limit_ms) {
  for (int i = 0; i < limit_ms * 4; ++i) {
    if (!held.load()) return false;
    if (parked.load() && budget.load() == 0) return true;
    const timespec pause{0, 250'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

void resume_processor() {
  held.store(false, std::memory_order_release);
  changed();
}

// The parked handler leaves, the step's ticks come, and the timer signal after them parks it
// again.
void step_processor(std::uint32_t ticks) {
  if (!parked.load(std::memory_order_acquire) || ticks == 0) return;
  budget.store(ticks, std::memory_order_release);
  changed();
}

bool processor_paused() { return parked.load(std::memory_order_acquire); }

namespace internal {

void park_as_asked(bool timer) {
  if (parked.load(std::memory_order_relaxed)) return;  // a signal inside the park itself
  const std::uint32_t left = budget.load(std::memory_order_acquire);
  if (left != 0) {
    if (timer) budget.store(left - 1, std::memory_order_release);
    return;
  }
  // The timer's last request waits for nothing but the processor thread's next turn (a halted
  // processor's loop delivers it when its wait returns, and this thread may not have run since):
  // parked now, the tick would wait behind the park, and a step of N would hold the processor
  // after N - 1. The park is left to a signal that finds it delivered; this signal's request, if
  // it is the timer's, merges with it, as the controller merges the requests of one line.
  if (interrupts_enabled() && deliverable_irq() == kIrqTimer) return;
  park();
  // A timer signal that parked delivers its tick now: the first of the step that let it go.
  const std::uint32_t after = budget.load(std::memory_order_acquire);
  if (timer && after != 0) budget.store(after - 1, std::memory_order_release);
}

}  // namespace internal

}  // namespace pc
