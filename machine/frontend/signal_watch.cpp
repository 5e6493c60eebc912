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

constexpr long long kForceAfterMs = 1000;
constexpr int kFrontEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP};

sigset_t front_end_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kFrontEndSignals) sigaddset(&set, signal);
  return set;
}

std::atomic<std::uint32_t> noted{0};  // bit n: signal n arrived
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void note_signal(int signal) { noted.fetch_or(1u << signal, std::memory_order_relaxed); }

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

void block_front_end_signals() {
  const sigset_t set = front_end_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int signal : kFrontEndSignals) sigaction(signal, &action, nullptr);
}

std::uint32_t wait_for_events(pollfd* fds, nfds_t count, int timeout_ms) {
  sigset_t open;
  pthread_sigmask(SIG_SETMASK, nullptr, &open);
  for (int signal : kFrontEndSignals) sigdelset(&open, signal);
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
  if (ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, &open) < 0) {
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = 0;
  }
  return noted.exchange(0, std::memory_order_relaxed);
}

void on_ending_signal(int signal) {
  if (!program_end_requested()) {
    request_program_end(128 + signal);
    return;
  }
  if (monotonic_ms() - program_end_requested_at_ms() < kForceAfterMs) return;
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
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(wake_fd_);
}

void HeadlessWatch::run() {
  block_machine_signals();
  pollfd wake{wake_fd_, POLLIN, 0};
  for (;;) {
    // While a break waits for room in the keyboard controller, look again soon.
    const std::uint32_t signals = wait_for_events(&wake, 1, program_end_requested() ? 20 : -1);
    if (wake.revents != 0) return;
    for (int signal : kFrontEndSignals) {
      if ((signals & (1u << signal)) == 0) continue;
      if (signal == SIGTSTP) {
        kill(getpid(), SIGSTOP);  // Ctrl-Z: stop as a program without a handler would
      } else if (signal != SIGWINCH) {
        on_ending_signal(signal);
      }
    }
    retry_program_end();
  }
}

}  // namespace pc
