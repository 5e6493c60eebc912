// The host signals that the front end owns: SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT end the
// program through its exit path; SIGWINCH (resize) and SIGTSTP (Ctrl-Z) concern the terminal.
// They are blocked in every thread from the start and let in only while the front end's thread
// (headless: a small thread of its own) waits in wait_for_events(), where a handler that only
// notes the signal runs; the thread then acts on what was noted. So no handler of substance ever
// runs on the processor's thread or inside the terminal library.
//
// Host: not a signalfd. A signalfd's readers are woken by every signal sent to any thread of the
// process, the machine's timer signal too (1000 a second at the fast clock), and each wake-up
// costs the front end a trip through poll().
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstdint>
#include <thread>

namespace pc {

// Before any thread is created: block the front end's signals in the calling thread (threads
// created later inherit the mask) and install the handler that notes them.
void block_front_end_signals();

// poll() on `fds` for at most timeout_ms (-1: no limit), with the front end's signals let in for
// the wait. Returns the signals that arrived, as a bit set (bit n for signal n); the fds'
// revents are 0 when the wait ended by a signal.
std::uint32_t wait_for_events(pollfd* fds, nfds_t count, int timeout_ms);

// An ending signal arrived: the first asks for the program's end (exit status 128 + signal); a
// later one, a second or more after the first, ends the process at once, the terminal restored
// (for a program that no longer takes interrupts).
void on_ending_signal(int signal);

// Headless: watch the ending signals on a thread of its own until stopped.
class HeadlessWatch {
 public:
  bool start();
  void stop();

 private:
  void run();
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace pc
