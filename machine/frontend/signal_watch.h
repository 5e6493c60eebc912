// The host signals that the front end owns:
//   - the ending signals: SIGINT (Ctrl-C), SIGTERM, SIGHUP, SIGQUIT, and every other signal
//     whose default action ends the process and that comes from outside (SIGUSR2, SIGXCPU,
//     SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN to SIGRTMAX): they end the program
//     through its exit path, with exit status 128 + the signal;
//   - SIGWINCH (resize) and the stop signals SIGTSTP (Ctrl-Z), SIGTTIN and SIGTTOU, which give
//     the terminal back while the process is stopped.
// They are blocked in every thread from the start and let in only while the front end's thread
// (headless: a small thread of its own) waits in wait_for_events(), where a handler that only
// notes the signal runs; the thread then acts on what was noted. So no handler of substance ever
// runs on the processor's thread or inside the terminal library.
//
// The rest: the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) restore the
// terminal and take their default action (terminal_restore.h); SIGPIPE and SIGXFSZ are ignored
// (runner.cpp), so that a write to a closed pipe or past the file-size limit fails as the write
// it is; the machine's own SIGALRM and SIGUSR1 are the processor's (machine.h).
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

// A set of signals 1 to 64: bit n - 1 for signal n.
using SignalSet = std::uint64_t;
constexpr SignalSet signal_bit(int signal) { return SignalSet{1} << (signal - 1); }

bool is_ending_signal(int signal);
bool is_stop_signal(int signal);  // SIGTSTP, SIGTTIN, SIGTTOU

// Before any thread is created: block the front end's signals in the calling thread (threads
// created later inherit the mask) and install the handler that notes them.
void block_front_end_signals();

// poll() on `fds` for at most timeout_ms (-1: no limit), with the front end's signals let in for
// the wait. Returns the signals that arrived; the fds' revents are 0 when the wait ended by a
// signal. A signal that is pending while a descriptor is ready (poll then returns at once and
// delivers nothing) is let in after the wait, so that none is left waiting behind a descriptor
// that stays ready (a terminal that hung up is readable for ever).
SignalSet wait_for_events(pollfd* fds, nfds_t count, int timeout_ms);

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
