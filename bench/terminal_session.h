// The console program run the way a user runs it, for the benchmarks that need the real terminal
// front end: clocktst on a pseudo-terminal of our own, 80 x 26 (the PC's 25 rows and the host's
// status bar), TERM=xterm-256color, LANG=C.UTF-8.
//
// Host: the session stands where the terminal emulator would. Every byte the program writes is
// read from the pty master by a reader thread (so the program never blocks on a full pty) and
// kept with the time it arrived; keys are bytes written to the master. The program's threads
// are found in /proc: the one whose id is the process id is the CPU thread (the runner runs the
// program on the main thread), the others belong to the front end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The console executable beside this benchmark program in the build tree
// (<build>/bench/clocktst_bench -> <build>/console/clocktst), or $CLOCKTST_PROGRAM.
std::string console_program();

// The pty road's floor beside it (<build>/bench/clocktst_pty_echo, bench/pty_echo.cpp).
std::string pty_echo_program();

// Processor time of one process so far, by thread role.
struct ProcessCpu {
  std::uint64_t cpu_thread_ns = 0;     // the processor of the PC
  std::uint64_t other_threads_ns = 0;  // the terminal front end
  std::uint64_t total_ns() const { return cpu_thread_ns + other_threads_ns; }
};

class TerminalSession {
 public:
  // Starts the console with these program arguments and waits until it has drawn its status
  // bar; nullptr and a message in `error` when that fails within 10 s.
  static std::unique_ptr<TerminalSession> start(const std::vector<std::string>& args,
                                                std::string& error);
  // The same for another program that draws the status bar's "ticks/s" when it is ready.
  static std::unique_ptr<TerminalSession> start_program(const std::string& program,
                                                        const std::vector<std::string>& args,
                                                        std::string& error);
  ~TerminalSession();  // quits with Q; ends the process by its id if it does not leave
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  pid_t pid() const { return pid_; }
  void send(const std::string& bytes);

  // Bytes the program has written so far.
  std::uint64_t bytes_read();

  // Waits until `text` appears in what the program wrote from byte `from` on; the time at which
  // the read that completed it arrived, or nullopt after `timeout`.
  std::optional<Clock::time_point> wait_for(const std::string& text, std::uint64_t from,
                                            std::chrono::milliseconds timeout);

  // Waits until the program has written nothing for `quiet` (at most `timeout`).
  void wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

  ProcessCpu cpu() const;

  TerminalSession(pid_t pid, int master_fd);  // use start()

 private:
  void read_loop();

  pid_t pid_;
  int master_fd_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;  // everything read so far
  Clock::time_point last_read_ = Clock::now();
  bool closed_ = false;
  std::thread reader_;
};

}  // namespace bench
