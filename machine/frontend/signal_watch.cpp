// Reading the front end's host signals from a signalfd, and the headless watcher.
#include "machine/frontend/signal_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include "machine/frontend/program_end.h"
#include "machine/frontend/terminal_restore.h"
#include "machine/machine.h"

namespace pc {
namespace {

constexpr long long kForceAfterMs = 1000;

sigset_t front_end_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP}) sigaddset(&set, signal);
  return set;
}

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

void block_front_end_signals() {
  const sigset_t set = front_end_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int open_front_end_signalfd() {
  const sigset_t set = front_end_signals();
  return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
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
  signal_fd_ = open_front_end_signalfd();
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (signal_fd_ < 0 || wake_fd_ < 0) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void HeadlessWatch::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(signal_fd_);
  close(wake_fd_);
}

void HeadlessWatch::run() {
  block_machine_signals();
  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    // While a break waits for room in the keyboard controller, look again soon.
    poll(fds, 2, program_end_requested() ? 20 : -1);
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    while (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int signal = static_cast<int>(info.ssi_signo);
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
