// The processor: the interrupt flag, software interrupts, the hardware interrupt cycle and HLT.
//
// On the real processor the interrupt flag gates the INTR line: after each instruction with IF set
// and INTR raised, it acknowledges the interrupt controller, which hands it the vector of the
// highest request and marks that line in service; the processor pushes flags, CS and IP, clears IF
// and jumps through the vector. IRET pops them again, IF included.
//
// Host: the flag is one lock-free atomic and "after each instruction" means "whenever the flag
// or the controller changes": sti(), an IRET that sets IF, the end-of-interrupt command and every
// host signal all call deliver_pending_interrupts().
#include "machine/chips/cpu.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "machine/chips/internal.h"
#include "machine/chips/pic.h"
#include "machine/chips/vectors.h"
#include "machine/chips/video.h"
#include "machine/host/diagnostics.h"
#include "machine/host/stack_switch.h"
#include "machine/host/trace.h"

namespace pc {

namespace {

std::atomic<bool> interrupt_flag{false};
std::atomic<std::uint64_t> delivered{0};

static_assert(std::atomic<bool>::is_always_lock_free);

// Host: every access to the flag is made by the CPU thread, either in line or from a signal
// handler that interrupted it, so the compiler must keep the order of the accesses but the
// processor needs no barrier.
inline void compiler_barrier() { std::atomic_signal_fence(std::memory_order_seq_cst); }

inline bool flag_set() { return interrupt_flag.load(std::memory_order_relaxed); }

inline void set_flag(bool value) {
  compiler_barrier();
  interrupt_flag.store(value, std::memory_order_relaxed);
  compiler_barrier();
}

// The frame the processor pushes for a hardware interrupt. Host: the interrupted code's real
// registers are in the host's signal frame, so the words other than DS and the flags are zero.
inline RegisterFrame hardware_frame() {
  RegisterFrame frame{};
  frame.ds = kDataSegment;
  frame.flags = kInterruptFlag | kReservedFlags;
  return frame;
}

void run_hardware_handler(int irq) {
  const auto vector = static_cast<std::uint8_t>(kPicVectorBase + irq);
  RegisterFrame frame = hardware_frame();
  Isr handler = getvect(vector);
  delivered.fetch_add(1, std::memory_order_relaxed);
  trace::note_interrupt();
  if (handler == nullptr) {
    // A line whose vector leads nowhere would hang the real machine; here it gets a diagnostic
    // and its in-service bit back, so the lines below it keep working.
    static constexpr char kHex[] = "0123456789ABCDEF";
    char text[] = "int ..h: hardware interrupt with no handler on the vector";
    text[4] = kHex[vector >> 4];
    text[5] = kHex[vector & 0xF];
    diagnostic(text);
    internal::end_irq_no_handler(irq);
    set_flag(true);
    return;
  }
  // Host: errno belongs to the interrupted task; the handler may switch tasks, and the task that
  // comes back here gets its own errno back.
  const int saved_errno = errno;
  handler(frame);
  errno = saved_errno;
  set_flag((frame.flags & kInterruptFlag) != 0);
}

}  // namespace

void cli() { set_flag(false); }

void sti() {
  set_flag(true);
  deliver_pending_interrupts();
}

bool interrupts_enabled() { return flag_set(); }

std::uint16_t flags() {
  return static_cast<std::uint16_t>(kReservedFlags | (flag_set() ? kInterruptFlag : 0));
}

void deliver_pending_interrupts() {
  for (;;) {
    if (!flag_set()) return;
    const int irq = internal::deliverable_irq();
    if (irq < 0) return;
    // Take IF as the processor does when it acknowledges; a nested delivery (from a signal that
    // came in between) may have taken it first, and then that delivery has the work.
    bool expected = true;
    if (!interrupt_flag.compare_exchange_strong(expected, false, std::memory_order_relaxed)) return;
    compiler_barrier();
    if (!internal::claim_irq(irq)) {
      set_flag(true);  // a nested delivery took this request meanwhile: look again
      continue;
    }
    run_hardware_handler(irq);
  }
}

void interrupt(std::uint8_t vector, RegisterFrame& regs) {
  Isr handler = getvect(vector);
  if (handler == nullptr) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char text[] = "int ..h: no handler on the vector";
    text[4] = kHex[vector >> 4];
    text[5] = kHex[vector & 0xF];
    diagnostic(text);
    regs.flags = static_cast<std::uint16_t>(regs.flags | kCarryFlag);
    return;
  }
  delivered.fetch_add(1, std::memory_order_relaxed);
  regs.flags = flags();
  set_flag(false);
  handler(regs);
  if ((regs.flags & kInterruptFlag) != 0) sti();
}

void call_isr(Isr handler, RegisterFrame& regs) {
  regs.flags = flags();
  handler(regs);
  if ((regs.flags & kInterruptFlag) != 0) {
    sti();
  } else {
    cli();
  }
}

void halt() {
  sigset_t machine_signals;
  sigemptyset(&machine_signals);
  sigaddset(&machine_signals, SIGALRM);
  sigaddset(&machine_signals, SIGUSR1);
  const std::uint64_t before = delivered.load(std::memory_order_relaxed);
  // Host: sigsuspend always leaves EINTR in errno; HLT changes nothing of the program's.
  const int saved_errno = errno;
  publish_screen();
  trace::note_halt();
  for (;;) {
    // Block the machine's signals while deciding, so that none can come between the test and
    // the sleep; sigsuspend opens them again atomically. The handler delivers inside it.
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &machine_signals, &saved);
    machine_signals_blocked.store(true, std::memory_order_relaxed);
    if (!(flag_set() && internal::deliverable_irq() >= 0)) {
      sigset_t wait_mask = saved;
      sigdelset(&wait_mask, SIGALRM);
      sigdelset(&wait_mask, SIGUSR1);
      sigsuspend(&wait_mask);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    machine_signals_blocked.store(sigismember(&saved, SIGALRM) == 1, std::memory_order_relaxed);
    // Never deliver with the signals blocked: a task switched to from there would run with
    // the timer blocked.
    deliver_pending_interrupts();
    if (delivered.load(std::memory_order_relaxed) != before) break;
  }
  errno = saved_errno;
}

std::uint64_t delivered_interrupts() { return delivered.load(std::memory_order_relaxed); }

namespace internal {

void reset_cpu() {
  set_flag(false);
  delivered.store(0, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace pc
