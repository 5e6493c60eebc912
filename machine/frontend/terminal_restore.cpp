// The async-signal-safe restore of the terminal, the held-back standard error and the crash
// handlers.
#include "machine/frontend/terminal_restore.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "machine/dos/dos.h"

namespace pc {
namespace {

termios saved_modes{};
int terminal_fd = -1;

std::array<char, 512> undo{};
std::size_t undo_length = 0;
std::atomic<bool> armed{false};
std::atomic<bool> restored{false};

// Standard error while the screen is shown: the real one kept as `real_stderr`, fd 2 pointing
// into a pipe whose contents move into `held` (the front end drains it; a crash drains the rest).
int real_stderr = -1;
int pipe_read = -1;
constexpr std::size_t kHeldBytes = 64 * 1024;
std::array<char, kHeldBytes> held{};
std::atomic<std::size_t> held_length{0};
std::atomic<bool> stderr_given_back{false};

// A terminal that nobody reads takes no more output: each piece waits at most this long, so
// that a crash or a forced end never hangs on a stuck terminal.
constexpr int kWriteWaitMs = 500;

void write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    pollfd out{fd, POLLOUT, 0};
    if (::poll(&out, 1, kWriteWaitMs) == 0) return;
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void drain_pipe_into(int fd) {
  char chunk[1024];
  for (;;) {
    const ssize_t n = ::read(pipe_read, chunk, sizeof chunk);
    if (n <= 0) return;
    write_all(fd, chunk, static_cast<std::size_t>(n));
  }
}

// Standard error back to the terminal, with what was held back first. Async-signal-safe.
void give_stderr_back() {
  if (real_stderr < 0 || stderr_given_back.exchange(true)) return;
  dup2(real_stderr, STDERR_FILENO);
  write_all(STDERR_FILENO, held.data(), held_length.load());
  drain_pipe_into(STDERR_FILENO);
}

// The faults, and the signals a fault may raise on the thread that made it (a breakpoint
// instruction, a refused system call): they cannot wait for the front end, and are handled
// where they happen.
constexpr std::array<int, 7> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL,
                                              SIGABRT, SIGTRAP, SIGSYS};

void on_crash(int signal) {
  const int saved_errno = errno;
  restore_terminal_now();
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  errno = saved_errno;
  raise(signal);  // delivered on return; a fault also recurs at the faulting instruction
}

}  // namespace

bool save_terminal_modes(int fd) {
  if (tcgetattr(fd, &saved_modes) != 0) return false;
  terminal_fd = fd;
  return true;
}

void arm_terminal_restore(std::string_view undo_sequences) {
  undo_length = std::min(undo_sequences.size(), undo.size());
  std::memcpy(undo.data(), undo_sequences.data(), undo_length);
  restored.store(false);
  armed.store(true);
}

void hold_back_stderr() {
  if (!isatty(STDERR_FILENO)) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  real_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (real_stderr < 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  pipe_read = ends[0];
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
}

// Once the holding buffer is full the rest waits in the pipe until the restore; the front end
// then stops watching the pipe, which would otherwise stay readable and wake it at once, always.
int held_back_stderr_fd() {
  if (stderr_given_back.load() || held_length.load() == held.size()) return -1;
  return pipe_read;
}

void drain_held_back_stderr() {
  if (pipe_read < 0 || stderr_given_back.load()) return;
  std::size_t length = held_length.load();
  for (;;) {
    const ssize_t n = ::read(pipe_read, held.data() + length, held.size() - length);
    if (n <= 0) break;
    length += static_cast<std::size_t>(n);
    held_length.store(length);
    if (length == held.size()) {  // full: keep the start, let the rest wait in the pipe
      break;
    }
  }
}

void restore_terminal_now() {
  const bool restoring = armed.load() && !restored.exchange(true);
  if (restoring) {
    write_all(STDOUT_FILENO, undo.data(), undo_length);
    if (terminal_fd >= 0) tcsetattr(terminal_fd, TCSAFLUSH, &saved_modes);
  }
  give_stderr_back();
  if (restoring) write_kept_screen_output();  // what the program wrote on the screen, as text
}

bool terminal_restored() { return restored.load(); }

void release_terminal() {
  armed.store(false);
  give_stderr_back();
}

void install_crash_handlers() {
  for (int signal : kCrashSignals) {
    struct sigaction action{};
    action.sa_handler = on_crash;
    // Nothing else runs on the thread while the terminal is put back: the machine's timer and
    // wake-up signals keep coming (a flood of them may be what overflowed the stack), and their
    // handlers, which nest and may switch tasks, would otherwise run on the alternate stack on
    // top of this one, overflow it and meet a second fault with this one blocked, which the
    // host then ends with the default action before the restore has run.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    sigaction(signal, &action, nullptr);
  }
}

// Each alternate stack is a mapping of its own with an inaccessible page below it, never static
// data: the host takes a stack pointer that lies inside the alternate stack's range as already
// being on it, so a task stack (the kernel's task records are static) overflowing down into an
// alternate stack placed beside it made the fault handler's frame "overflow" the alternate
// stack, and the host ended the process with the default action before the terminal was
// restored. Sized from the host's own minimum signal frame.
void give_thread_alt_stack() {
  // A thread that has an alternate stack already (the address sanitizer gives every thread one)
  // keeps it. The others map one, kept for the life of the process: a crash may come at any
  // time, and the process runs only the processor and two or three host threads.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  constexpr std::size_t kMaxStacks = 16, kHandlerBytes = 64 * 1024;
  static std::atomic<std::size_t> mapped{0};
  if (mapped.fetch_add(1) >= kMaxStacks) return;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t frame = std::max<std::size_t>(getauxval(AT_MINSIGSTKSZ), MINSIGSTKSZ);
  const std::size_t size = (kHandlerBytes + 4 * frame + page - 1) / page * page;
  void* area = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0);
  if (area == MAP_FAILED) return;
  mprotect(area, page, PROT_NONE);  // the guard below the stack
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(area) + page;
  stack.ss_size = size;
  sigaltstack(&stack, nullptr);
}

}  // namespace pc
