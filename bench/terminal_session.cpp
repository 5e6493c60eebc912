// The console on a pseudo-terminal of our own (see terminal_session.h).
#include "terminal_session.h"

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

constexpr unsigned short kRows = 26;  // the PC's 25 and the status bar
constexpr unsigned short kColumns = 80;
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kQuitTimeout = std::chrono::seconds(5);
constexpr const char* kStatusBarText = "ticks/s";  // part of the status bar

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Processor time of one thread in nanoseconds: the scheduler's own sum where the host keeps it
// (ns resolution), else user + system time from stat (clock ticks).
std::uint64_t thread_cpu_ns(pid_t pid, const std::string& tid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task/" + tid;
  std::ifstream sched(dir + "/sched");
  for (std::string line; std::getline(sched, line);) {
    if (line.rfind("se.sum_exec_runtime", 0) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) break;
    return static_cast<std::uint64_t>(std::atof(line.c_str() + colon + 1) * 1e6);
  }
  std::ifstream stat(dir + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; fields >> field; ++k) {  // field 3 is the state; 14 utime, 15 stime
    if (k == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (k == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return (utime + stime) * 1'000'000'000ull / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
}

// The benchmarks that compare code with code pin this program to one core; the console runs as
// a user runs it, on any core it was given, and so does the reader of its terminal. "Any core"
// is the set this program started with (all of them, or those of taskset), taken before any
// benchmark narrowed it.
cpu_set_t cores_at_start() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_ONLN) && cpu < CPU_SETSIZE; ++cpu) {
      CPU_SET(static_cast<int>(cpu), &set);
    }
  }
  return set;
}
const cpu_set_t kCoresAtStart = cores_at_start();

void allow_every_core() { sched_setaffinity(0, sizeof kCoresAtStart, &kCoresAtStart); }

[[noreturn]] void exec_program(const std::string& program, const std::vector<std::string>& args) {
  allow_every_core();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  _exit(127);
}

}  // namespace

std::string console_program() {
  if (const char* given = std::getenv("CLOCKTST_PROGRAM")) return given;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "console/clocktst";
  self[n] = '\0';
  return directory_of(directory_of(self)) + "/console/clocktst";
}

std::string pty_echo_program() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "bench/clocktst_pty_echo";
  self[n] = '\0';
  return directory_of(self) + "/clocktst_pty_echo";
}

std::unique_ptr<TerminalSession> TerminalSession::start(const std::vector<std::string>& args,
                                                        std::string& error) {
  return start_program(console_program(), args, error);
}

std::unique_ptr<TerminalSession> TerminalSession::start_program(
    const std::string& program, const std::vector<std::string>& args, std::string& error) {
  if (access(program.c_str(), X_OK) != 0) {
    error = "no program at " + program;
    return nullptr;
  }
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    error = std::string("forkpty: ") + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) exec_program(program, args);
  auto session = std::make_unique<TerminalSession>(pid, master);
  if (!session->wait_for(kStatusBarText, 0, kStartTimeout)) {
    error = program + " did not draw its status bar within 10 s";
    return nullptr;
  }
  return session;
}

TerminalSession::TerminalSession(pid_t pid, int master_fd)
    : pid_(pid), master_fd_(master_fd), reader_([this] { read_loop(); }) {}

TerminalSession::~TerminalSession() {
  send("q");
  const auto deadline = Clock::now() + kQuitTimeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);  // our own child, by its id
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader_.join();  // the program has gone: the reader sees the pty's end and stops
  close(master_fd_);
}

void TerminalSession::send(const std::string& bytes) {
  [[maybe_unused]] const ssize_t n = write(master_fd_, bytes.data(), bytes.size());
}

std::uint64_t TerminalSession::bytes_read() {
  std::lock_guard lock(mutex_);
  return output_.size();
}

void TerminalSession::read_loop() {
  // The reader stands where the user's terminal would: on any core, not on the one core that the
  // benchmarks run before it pinned this program to (a woken reader would wait for that core).
  allow_every_core();
  char buffer[65536];
  for (;;) {
    pollfd fd{master_fd_, POLLIN, 0};
    if (poll(&fd, 1, 100) < 0 && errno != EINTR) break;
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
    const ssize_t n = read(master_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    const auto arrived = Clock::now();  // not after the lock: a waiter holding it is no delay
    {
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
      last_read_ = arrived;
    }
    arrived_.notify_all();
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  arrived_.notify_all();
}

std::optional<Clock::time_point> TerminalSession::wait_for(const std::string& text,
                                                           std::uint64_t from,
                                                           std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (output_.size() > from && output_.find(text, from) != std::string::npos) return last_read_;
    if (closed_ || arrived_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (output_.size() > from && output_.find(text, from) != std::string::npos) {
        return last_read_;
      }
      return std::nullopt;
    }
  }
}

void TerminalSession::wait_quiet(std::chrono::milliseconds quiet,
                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Clock::time_point last;
    {
      std::lock_guard lock(mutex_);
      last = last_read_;
    }
    const auto now = Clock::now();
    if (now - last >= quiet || now >= deadline) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(quiet - (now - last), deadline - now));
  }
}

ProcessCpu TerminalSession::cpu() const {
  ProcessCpu cpu;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return cpu;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::uint64_t ns = thread_cpu_ns(pid_, entry->d_name);
    if (std::atol(entry->d_name) == pid_) {
      cpu.cpu_thread_ns += ns;
    } else {
      cpu.other_threads_ns += ns;
    }
  }
  closedir(dir);
  return cpu;
}

}  // namespace bench
