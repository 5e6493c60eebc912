// Host: the guard pages below task stacks and the fault handler that recognises them.
//
// The handler is installed for SIGSEGV and SIGBUS at every boot unless it is in place already,
// with the handler found there kept as the next one, and runs on an alternate signal stack that
// is sized from the host's signal frame: the faulting stack has no room left, by definition.
// Two faults mean an overflow:
//   - an access inside a guard (si_addr in the page): the task's own frames reached it;
//   - a fault the kernel raised because it could not push a signal frame (SI_KERNEL), while the
//     interrupted stack pointer lies in a guarded stack within one signal frame of its guard.
#include "machine/host/stack_guard.h"

#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "machine/host/diagnostics.h"
#include "machine/host/internal.h"

namespace pc {

namespace {

constexpr std::size_t kGuards = 64;
constexpr std::size_t kTextBytes = 64;

// One guarded stack. `guard_low` is written last and cleared first, so that the fault handler,
// which may interrupt the writer, never reads an entry half made.
struct Guard {
  std::atomic<std::uintptr_t> guard_low{0};
  std::uintptr_t guard_high = 0;  // end of the inaccessible page
  std::uintptr_t stack_high = 0;  // end of the stack area
  char text[kTextBytes] = {};
};

Guard guards[kGuards];

struct sigaction previous_segv {};
struct sigaction previous_bus {};

std::size_t page_bytes() {
  static const std::size_t bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

std::uintptr_t stack_pointer(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
#error "no stack pointer in the signal context for this processor"
#endif
}

const Guard* guard_hit(const siginfo_t* info, const void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t sp = stack_pointer(context);
  // A frame the host could not push: the stack pointer is within one frame (and the red zone
  // below it) of the guard.
  const std::uintptr_t reach = host_signal_frame_bytes() + 4096;
  for (const Guard& g : guards) {
    const std::uintptr_t low = g.guard_low.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (low == 0) continue;
    if (address >= low && address < g.guard_high) return &g;
    if (info->si_code == SI_KERNEL && sp >= low && sp < g.stack_high && sp < g.guard_high + reach)
      return &g;
  }
  return nullptr;
}

void pass_on(const struct sigaction& next, int signal, siginfo_t* info, void* context) {
  if ((next.sa_flags & SA_SIGINFO) != 0 && next.sa_sigaction != nullptr) {
    next.sa_sigaction(signal, info, context);
    return;
  }
  if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
    next.sa_handler(signal);
    return;
  }
  // The default action: taken on return, when the signal is no longer blocked (a fault also
  // recurs at the faulting instruction).
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void on_fault(int signal, siginfo_t* info, void* context) {
  if (const Guard* g = guard_hit(info, context)) fatal(g->text);
  pass_on(signal == SIGBUS ? previous_bus : previous_segv, signal, info, context);
}

void install_fault_handler(int signal, struct sigaction& previous) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_fault) return;
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  sigfillset(&action.sa_mask);  // nothing nests on the alternate stack
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  previous = current;
  sigaction(signal, &action, nullptr);
}

// The alternate stack of the CPU thread: one it has already is kept when it is large enough.
void give_cpu_thread_alt_stack() {
  const std::size_t needed = host_signal_frame_bytes() + 32 * 1024;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
      current.ss_size >= needed) {
    return;
  }
  if ((current.ss_flags & SS_ONSTACK) != 0) return;  // never while running on it
  static void* area = nullptr;
  static std::size_t area_bytes = 0;
  if (area_bytes < needed) {
    void* fresh = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (fresh == MAP_FAILED) return;
    area = fresh;  // an older, smaller area stays mapped: another thread may still use it
    area_bytes = needed;
  }
  stack_t stack{};
  stack.ss_sp = area;
  stack.ss_size = area_bytes;
  sigaltstack(&stack, nullptr);
}

// Every guard opened again: at power-off, and at the process's exit, whose leak check reads all
// of the program's memory (it runs after this, being registered before).
void open_all_guards() {
  for (Guard& g : guards) {
    const std::uintptr_t guard_low = g.guard_low.load(std::memory_order_relaxed);
    if (guard_low == 0) continue;
    g.guard_low.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_release);
    mprotect(reinterpret_cast<void*>(guard_low), g.guard_high - guard_low, PROT_READ | PROT_WRITE);
  }
}

}  // namespace

std::size_t host_signal_frame_bytes() {
  static const std::size_t bytes = [] {
    const auto floor = static_cast<std::size_t>(MINSIGSTKSZ);
    const std::size_t value = getauxval(AT_MINSIGSTKSZ);
    return value < floor ? floor : value;
  }();
  return bytes;
}

bool guard_stack(StackArea stack, const char* overflow_text) {
  const std::size_t page = page_bytes();
  const auto low = reinterpret_cast<std::uintptr_t>(stack.low);
  const std::uintptr_t guard_low = (low + page - 1) & ~(page - 1);
  const std::uintptr_t guard_high = guard_low + page;
  if (stack.low == nullptr || guard_high > low + stack.size / 4) return false;
  Guard* slot = nullptr;
  for (Guard& g : guards) {
    const std::uintptr_t used = g.guard_low.load(std::memory_order_relaxed);
    if (used == guard_low) return true;  // guarded already
    if (used == 0 && slot == nullptr) slot = &g;
  }
  if (slot == nullptr) return false;
  if (mprotect(reinterpret_cast<void*>(guard_low), page, PROT_NONE) != 0) return false;
  slot->guard_high = guard_high;
  slot->stack_high = low + stack.size;
  std::strncpy(slot->text, overflow_text, kTextBytes - 1);
  slot->text[kTextBytes - 1] = '\0';
  std::atomic_signal_fence(std::memory_order_release);
  slot->guard_low.store(guard_low, std::memory_order_relaxed);
  return true;
}

void unguard_stack(StackArea stack) {
  const auto low = reinterpret_cast<std::uintptr_t>(stack.low);
  const auto high = low + stack.size;
  for (Guard& g : guards) {
    const std::uintptr_t guard_low = g.guard_low.load(std::memory_order_relaxed);
    if (guard_low == 0 || guard_low < low || guard_low >= high) continue;
    mprotect(reinterpret_cast<void*>(guard_low), g.guard_high - guard_low, PROT_READ | PROT_WRITE);
    g.guard_low.store(0, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_release);
  }
}

std::size_t stack_guard_reach(StackArea stack) {
  const auto low = reinterpret_cast<std::uintptr_t>(stack.low);
  for (const Guard& g : guards) {
    const std::uintptr_t guard_low = g.guard_low.load(std::memory_order_relaxed);
    if (guard_low >= low && guard_low < low + stack.size && guard_low != 0)
      return g.guard_high - low;
  }
  return 0;
}

namespace internal {

void open_stack_guards() { open_all_guards(); }

void install_stack_guard_handler() {
  static const bool opened_at_exit = std::atexit(open_all_guards) == 0;
  (void)opened_at_exit;
  install_fault_handler(SIGSEGV, previous_segv);
  install_fault_handler(SIGBUS, previous_bus);
  give_cpu_thread_alt_stack();
}

}  // namespace internal

}  // namespace pc
