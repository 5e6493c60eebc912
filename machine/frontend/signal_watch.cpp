// Waiting for the front end's host signals, and the headless watcher.
#include "machine/frontend/signal_watch.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "machine/frontend/program_end.h"
#include "machine/frontend/terminal_restore.h"
#include "machine/machine.h"

namespace pc {
namespace {

// Measured from the first end request: a further ending signal 999 ms later is ignored, one at
// 1000 ms forces the exit.
constexpr long long kForceAfterMs = 1000;

// Signals whose default action ends the process and that only ever come from outside; the
// faults are terminal_restore's, SIGALRM and SIGUSR1 the machine's.
constexpr int kFixedEndingSignals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t front_end_signals() {
  sigset_t set;
  sigemptyset(&set);
  // The bound of 64 matches SignalSet, where signal 64 takes the top bit, 63; a higher number
  // would shift out of range in signal_bit().
  for (int signal = 1; signal <= 64 && signal < NSIG; ++signal) {
    if (is_ending_signal(signal) || is_stop_signal(signal) || signal == SIGWINCH) {
      sigaddset(&set, signal);
    }
  }
  return set;
}

// Shared by the handler and wait_for_events(); it must be lock-free because a handler may
// interrupt its own thread in the middle of an access.
std::atomic<SignalSet> noted{0};
static_assert(std::atomic<SignalSet>::is_always_lock_free);

// The OR merges repeats, so a signal that arrives twice before the next collection is reported
// once.
void note_signal(int signal) { noted.fetch_or(signal_bit(signal), std::memory_order_relaxed); }

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

bool is_ending_signal(int signal) {
  for (int ending : kFixedEndingSignals) {
    if (signal == ending) return true;
  }
  return signal >= SIGRTMIN && signal <= SIGRTMAX;
}

bool is_stop_signal(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

void block_front_end_signals() {
  const sigset_t set = front_end_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&set, signal) == 1) sigaction(signal, &action, nullptr);
  }
}

SignalSet wait_for_events(pollfd* fds, nfds_t count, int timeout_ms) {
  const sigset_t ours = front_end_signals();
  // `open` is the caller's mask minus the front end's signals, `closed` the unchanged mask to go
  // back to after the wait.
  sigset_t open;
  pthread_sigmask(SIG_SETMASK, nullptr, &open);
  sigset_t closed = open;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ours, signal) == 1) sigdelset(&open, signal);
  }
  // For example, 1500 ms becomes 1 s and 500,000,000 ns; a negative timeout is never passed on, as
  // ppoll() then gets a null pointer.
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
  const int ready = ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &open);
  if (ready < 0) {
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
  } else if (ready > 0) {
    sigset_t pending;
    sigpending(&pending);
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&ours, signal) == 1 && sigismember(&pending, signal) == 1) {
        pthread_sigmask(SIG_SETMASK, &open, nullptr);  // the handlers run here
        pthread_sigmask(SIG_SETMASK, &closed, nullptr);
        // One opening delivers every pending signal of the set, so the first match is enough.
        break;
      }
    }
  }
  // Reading and clearing in one step keeps a signal noted in between from being lost.
  return noted.exchange(0, std::memory_order_relaxed);
}

// The first SIGINT (2) requests status 130; the forced path uses the later signal's number.
void on_ending_signal(int signal) {
  if (!program_end_requested()) {
    request_program_end(128 + signal);
    return;
  }
  if (monotonic_ms() - program_end_requested_at_ms() < kForceAfterMs) return;
  // _exit() runs no exit handlers, so the terminal has to be restored before it.
  restore_terminal_now();
  _exit(128 + signal);
}

bool HeadlessWatch::start() {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void HeadlessWatch::stop() {
  // Makes a call without a successful start(), or a second call, do nothing.
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  // The thread polls wake_fd_, so it must have finished before the descriptor is closed.
  thread_.join();
  close(wake_fd_);
}

void HeadlessWatch::run() {
  block_machine_signals();
  pollfd wake{wake_fd_, POLLIN, 0};
  for (;;) {
    // While a break waits for room in the keyboard controller, look again soon.
    const SignalSet signals = wait_for_events(&wake, 1, program_end_requested() ? 20 : -1);
    if (wake.revents != 0) return;
    for (int signal = 1; signal <= 64; ++signal) {
      if ((signals & signal_bit(signal)) == 0) continue;
      if (is_stop_signal(signal)) {
        // SIGSTOP cannot be caught and stops the whole process; after SIGCONT the loop carries on
        // from here.
        raise(SIGSTOP);  // stop as a program without a handler would
      } else if (is_ending_signal(signal)) {
        on_ending_signal(signal);
      }
    }
    // Reached after timeouts too, which is what makes the 20 ms wait a retry interval.
    retry_program_end();
  }
}

}  // namespace pc
