// The processor: the interrupt flag, software interrupts, the hardware interrupt cycle and HLT.
//
// On the real processor the interrupt flag gates the INTR line: after each instruction with IF set
// and INTR raised, it acknowledges the interrupt controller, which hands it the vector of the
// highest request and marks that line in service; the processor pushes flags, CS and IP, clears IF
// and jumps through the vector. IRET pops them again, IF included.
//
// Host: the flag is one lock-free atomic and "after each instruction" means "whenever the flag
// or the controller changes": sti(), an IRET that sets IF, the end-of-interrupt command and every
// host signal all look for a deliverable request (deliver_pending_interrupts()).
//
// HLT sleeps the host thread on a futex word that both machine signal handlers bump once they
// have recorded their request. The wait needs no change of the signal mask to be race-free: a
// signal that comes after the word was read changes it, and the futex then returns at once. While
// the processor is halted the handlers only record and bump; the halt loop delivers, with the
// signals open, as soon as the futex returns. An idle tick therefore costs the host three system
// calls: the futex, the handler's sigreturn and the futex again (restarted after the handler,
// it finds the word changed).
#include "machine/chips/cpu.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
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

namespace detail {
std::atomic<bool> interrupt_flag{false};
}  // namespace detail

namespace {

using detail::interrupt_flag;
std::atomic<std::uint64_t> delivered{0};

std::atomic<std::uint32_t> wake_word{0};  // bumped by every machine signal once recorded
std::atomic<bool> halted{false};           // CPU thread: inside the halt's futex wait (or about to be)

static_assert(std::atomic<bool>::is_always_lock_free);

inline void compiler_barrier() { std::atomic_signal_fence(std::memory_order_seq_cst); }

inline bool flag_set() { return interrupt_flag.load(std::memory_order_relaxed); }

inline void set_flag(bool value) { detail::set_interrupt_flag(value); }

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
  if (irq != kIrqTimer) internal::note_device_interrupt();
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
  handler(frame);
  set_flag((frame.flags & kInterruptFlag) != 0);
}

// The interrupt cycle, for as long as a request is deliverable.
void deliver_requests() {
  while (detail::delivery_possible()) {
    // Take IF as the processor does when it acknowledges. Cleared already, it was taken by a
    // nested delivery (from a signal that came in between), and that delivery has the work.
    if (!interrupt_flag.exchange(false, std::memory_order_relaxed)) return;
    compiler_barrier();
    // With IF taken no other delivery can start, so the request the controller presents now is
    // the one that is delivered.
    const int irq = internal::deliverable_irq();
    if (irq < 0) {
      // Only lines in service (or below them) have requests. A signal that came while IF was
      // taken has only recorded its request: look once more with IF set again.
      set_flag(true);
      if (internal::deliverable_irq() < 0) return;
      continue;
    }
    internal::claim_irq(irq);
    run_hardware_handler(irq);
  }
}

}  // namespace

std::uint16_t flags() {
  return static_cast<std::uint16_t>(kReservedFlags | (flag_set() ? kInterruptFlag : 0));
}

// Host: errno belongs to the interrupted task; a handler may switch tasks, and the task that
// comes back here gets its own errno back.
void deliver_pending_interrupts() {
  const int saved_errno = errno;
  deliver_requests();
  errno = saved_errno;
}

namespace internal {
// The host's signal handlers keep errno themselves.
void deliver_in_signal_handler() { deliver_requests(); }
}  // namespace internal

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

namespace {

// Deliver what is deliverable, and sleep until the next machine signal, until `done` holds.
// Every delivery happens here with the signals open (a task switched to from here runs as
// interruptible as any), or in a handler that came before `halted` was set.
template <class Done>
void halt_loop(Done done) {
  for (;;) {
    const std::uint32_t seen = wake_word.load(std::memory_order_relaxed);
    compiler_barrier();
    deliver_pending_interrupts();
    if (done()) return;
    halted.store(true, std::memory_order_relaxed);
    compiler_barrier();
    // A signal from here on finds `halted` and leaves its delivery to the loop; one that came
    // after `seen` was read has changed the word, and the futex returns at once.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&wake_word), FUTEX_WAIT_PRIVATE, seen,
            nullptr, nullptr, 0);
    compiler_barrier();
    halted.store(false, std::memory_order_relaxed);
    compiler_barrier();
  }
}

// A halt inside a handler's delivery, where the machine's signals are blocked, opens them for
// the wait (the futex is woken only by a signal) and blocks them again after it.
class SignalsOpenForTheWait {
 public:
  SignalsOpenForTheWait()
      : were_blocked_(machine_signals_blocked.load(std::memory_order_relaxed)) {
    if (were_blocked_) set_machine_signals_blocked(false);
  }
  ~SignalsOpenForTheWait() {
    if (were_blocked_) set_machine_signals_blocked(true);
  }
  SignalsOpenForTheWait(const SignalsOpenForTheWait&) = delete;
  SignalsOpenForTheWait& operator=(const SignalsOpenForTheWait&) = delete;

 private:
  bool were_blocked_;
};

}  // namespace

void halt() {
  const SignalsOpenForTheWait open;
  const std::uint64_t before = delivered.load(std::memory_order_relaxed);
  // Host: the futex leaves EAGAIN or EINTR in errno; HLT changes nothing of the program's.
  const int saved_errno = errno;
  internal::publish_screen_on_halt();
  trace::note_halt();
  halt_loop([before] { return delivered.load(std::memory_order_relaxed) != before; });
  errno = saved_errno;
}

void halt_until(bool (*ready)()) {
  const SignalsOpenForTheWait open;
  const int saved_errno = errno;
  internal::publish_screen_on_halt();
  trace::note_halt();
  halt_loop(ready);
  errno = saved_errno;
}

std::uint64_t delivered_interrupts() { return delivered.load(std::memory_order_relaxed); }

namespace internal {

bool processor_halted() {
  compiler_barrier();
  return halted.load(std::memory_order_relaxed);
}

void wake_halted_processor() {
  wake_word.fetch_add(1, std::memory_order_relaxed);
  compiler_barrier();
}

void reset_cpu() {
  set_flag(false);
  halted.store(false, std::memory_order_relaxed);
  delivered.store(0, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace pc
