// The host signals that the front end owns: SIGINT (Ctrl-C), SIGTERM, SIGHUP and SIGQUIT end the
// program through its exit path; SIGWINCH (resize) and SIGTSTP (Ctrl-Z) concern the terminal.
// They are blocked in every thread from the start and read from a signalfd by the front end's
// thread, so no handler ever runs on the processor's thread or inside the terminal library.
//
// Headless, a small thread of its own watches them (headless_watch).
#pragma once

#include <signal.h>

#include <thread>

namespace pc {

// Before any thread is created: block the front end's signals in the calling thread (threads
// created later inherit the mask).
void block_front_end_signals();

// A non-blocking signalfd for them; -1 on failure.
int open_front_end_signalfd();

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
  int signal_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace pc
