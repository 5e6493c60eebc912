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
// HLT sleeps the host thread until a machine signal comes, and must not sleep through one that
// came after its last look for a request. The halt has a poll entry of its own, with descriptor -1
// (quiet) until a machine signal handler, once it has recorded its request, marks it: turns it
// into a descriptor that can never be open. Two waits use it, neither changes the signal mask:
//
// - On x86-64, where the C library has registered the thread's restartable sequences with the
//   host, the wait is pause() behind a look at the entry, the look and the system call being one
//   restartable sequence (halt_wait_x86_64.S): a signal that comes between the look and the
//   system call makes the host move the thread out of the sequence before the handler runs, so
//   the wait returns without sleeping; one that comes during the pause ends it. An idle tick
//   costs the pause and the handler's sigreturn, as a bare sigsuspend loop does.
// - Elsewhere (other processors; a host, an emulator or a tool under which the registration
//   failed) the wait is ppoll on the entry: a signal that comes before the host reads the entry
//   makes the ppoll return at once (POLLNVAL), one during the wait ends it (EINTR; ppoll is not
//   restarted, SA_RESTART or not). Also two system calls an idle tick, but the host's poll
//   table makes each idle tick cost it 3 to 5 % more than the pause does.
//
// While the processor is halted the handlers only record and mark the entry; the halt loop
// delivers, with the signals open, as soon as the wait returns. (A futex wait on a word the
// handlers bump is as race-free, but costs the host more per wait: the hash bucket's lock and
// queue at both ends, and a restart after the handler unless it has a timeout.)
#include "machine/chips/cpu.h"

#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) && __has_include(<sys/rseq.h>)
#include <sys/rseq.h>
#define CLOCKTST_PAUSE_IN_SEQUENCE 1
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>

#include "machine/chips/internal.h"
#include "machine/chips/pic.h"
#include "machine/chips/processor_park.h"
#include "machine/chips/vectors.h"
#include "machine/chips/video.h"
#include "machine/host/diagnostics.h"
#include "machine/host/stack_switch.h"
#include "machine/host/tick_placement.h"
#include "machine/host/trace.h"

#if CLOCKTST_PAUSE_IN_SEQUENCE
// halt_wait_x86_64.S
extern "C" void pc_pause_unless_marked(const int* entry_fd, void* sequence_slot);
#endif

namespace pc {

namespace detail {
PC_TICK_STATE std::atomic<bool> interrupt_flag{false};
}  // namespace detail

namespace {

using detail::interrupt_flag;
// Interrupts delivered since boot: the timer's, and all others (the devices' and software
// ones). One count a delivery; the step of a held processor reads the timer's.
PC_TICK_STATE std::atomic<std::uint64_t> timer_delivered{0};
PC_TICK_STATE std::atomic<std::uint64_t> others_delivered{0};

std::uint64_t all_delivered() {
  return timer_delivered.load(std::memory_order_relaxed) +
         others_delivered.load(std::memory_order_relaxed);
}

// The halt's state, in one cache line, as a signal handler at an idle tick touches both: whether
// the processor is halted, and its poll entry (see the head of the file). Written by the CPU
// thread and its signal handlers, the entry read by the wait's look or by the host at a ppoll:
// atomic_ref keeps every store where the code puts it.
struct alignas(64) HaltState {
  std::atomic<bool> halted{false};  // inside the halt's wait (or about to be)
  pollfd entry{-1, 0, 0};
};
PC_TICK_STATE HaltState halt_state;

static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kQuiet = -1;
// Above the largest descriptor number the host ever hands out (its hard limit of open files per
// process is below 2^31 - 64), so no open file can ever stand behind it.
constexpr int kNeverOpen = std::numeric_limits<int>::max();

void set_halt_entry(int fd) {
  std::atomic_ref<int>(halt_state.entry.fd).store(fd, std::memory_order_relaxed);
}

#if CLOCKTST_PAUSE_IN_SEQUENCE
static_assert(RSEQ_SIG == 0x53053053, "halt_wait_x86_64.S carries this signature");

// The thread's area of restartable sequences, registered with the host by the C library (at a
// fixed offset from the thread pointer), or null when the registration failed or never was made
// (valgrind and emulators refuse it, a tunable turns it off): its CPU number then stays negative.
struct rseq* registered_sequence_area() {
  if (__rseq_size == 0) return nullptr;
  auto* area = reinterpret_cast<struct rseq*>(static_cast<char*>(__builtin_thread_pointer()) +
                                              __rseq_offset);
  const auto cpu = static_cast<std::int32_t>(
      std::atomic_ref<std::uint32_t>(area->cpu_id).load(std::memory_order_relaxed));
  return cpu >= 0 ? area : nullptr;
}
#endif

// The wait itself (see the head of the file). Host: both are system calls made without the C
// library's wrappers, which would make them thread cancellation points (two more writes to the
// thread's state a tick); the processor's thread is never cancelled.
void wait_for_signal() {
#if CLOCKTST_PAUSE_IN_SEQUENCE
  if (struct rseq* area = registered_sequence_area()) {
    pc_pause_unless_marked(&halt_state.entry.fd, &area->rseq_cs);
    return;
  }
#endif
  syscall(SYS_ppoll, &halt_state.entry, 1, nullptr, nullptr, 0);
}

inline void compiler_barrier() { std::atomic_signal_fence(std::memory_order_seq_cst); }

inline bool flag_set() { return interrupt_flag.load(std::memory_order_relaxed); }

inline void set_flag(bool value) { detail::set_interrupt_flag(value); }

// The frame the processor pushes for a hardware interrupt. Host: the interrupted code's real
// registers are in the host's signal frame, so the words other than DS and the flags are zero.
constexpr RegisterFrame kHardwareFrame = [] {
  RegisterFrame frame{};
  frame.ds = kDataSegment;
  frame.flags = kInterruptFlag | kReservedFlags;
  return frame;
}();
// Its image in memory, which reset_cpu() writes: copied at each interrupt in two loads and two
// stores, where the compiler builds the constant in seven instructions.
PC_TICK_STATE alignas(16) RegisterFrame hardware_frame_image;

// A diagnostic "int ..h: ..." with the vector's two hex digits put in. Built by hand: it may be
// given in a signal handler.
void vector_diagnostic(std::uint8_t vector, char* text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text[4] = kHex[vector >> 4];
  text[5] = kHex[vector & 0xF];
  diagnostic(text);
}

// A line whose vector leads nowhere would hang the real machine; here it gets a diagnostic and
// its in-service bit back, so the lines below it keep working. Out of line: the usual delivery
// keeps no text buffer on its stack.
[[gnu::noinline, gnu::cold]] void no_handler_on_line(int irq) {
  char text[] = "int ..h: hardware interrupt with no handler on the vector";
  vector_diagnostic(static_cast<std::uint8_t>(kPicVectorBase + irq), text);
  internal::end_irq_no_handler(irq);
  set_flag(true);
}

[[gnu::always_inline]] inline void run_hardware_handler(int irq) {
  trace::note_interrupt();
  if (irq == kIrqTimer) {
    timer_delivered.fetch_add(1, std::memory_order_relaxed);
  } else {
    others_delivered.fetch_add(1, std::memory_order_relaxed);
    internal::note_device_interrupt();
  }
  const Isr handler = getvect(kPicVectorBase + irq);
  if (handler == nullptr) return no_handler_on_line(irq);
  RegisterFrame frame = hardware_frame_image;
  handler(frame);
  set_flag((frame.flags & kInterruptFlag) != 0);
}

// One interrupt cycle, and whether another may follow.
[[gnu::always_inline]] inline bool deliver_one() {
  // Take IF as the processor does when it acknowledges. Cleared already, it was taken by a
  // nested delivery (from a signal that came in between), and that delivery has the work.
  if (!interrupt_flag.exchange(false, std::memory_order_relaxed)) return false;
  compiler_barrier();
  // With IF taken no other delivery can start, so the request the controller presents now is
  // the one that is delivered: the timer's, the usual case, told apart first, with the line's
  // number known to the rest of the cycle.
  if (internal::timer_irq_alone_deliverable()) {
    internal::claim_irq(kIrqTimer);
    run_hardware_handler(kIrqTimer);
    return detail::delivery_possible();
  }
  const int irq = internal::deliverable_irq();
  if (irq < 0) {
    // Only lines in service (or below them) have requests. A signal that came while IF was
    // taken has only recorded its request: look once more with IF set again.
    set_flag(true);
    return internal::deliverable_irq() >= 0;
  }
  internal::claim_irq(irq);
  run_hardware_handler(irq);
  return detail::delivery_possible();
}

// The cycles after the first, out of line: one request at a time is the usual case, and the
// first cycle then runs with no loop around it.
[[gnu::noinline]] void deliver_the_rest() {
  while (deliver_one()) {
  }
}

// The interrupt cycle, for as long as a request is deliverable. Called where a request on an
// unmasked line has been seen or has just been raised (the timer's signal), so the first look is
// the acknowledge itself; without one it finds nothing and costs a few loads more.
PC_TICK_CODE void deliver_requests() {
  if (deliver_one()) deliver_the_rest();
}

}  // namespace

std::uint16_t flags() {
  return static_cast<std::uint16_t>(kReservedFlags | (flag_set() ? kInterruptFlag : 0));
}

// Host: errno belongs to the interrupted task; a handler may switch tasks, and the task that
// comes back here gets its own errno back.
void deliver_pending_interrupts() {
  if (!detail::delivery_possible()) return;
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
    char text[] = "int ..h: no handler on the vector";
    vector_diagnostic(vector, text);
    regs.flags = static_cast<std::uint16_t>(regs.flags | kCarryFlag);
    return;
  }
  others_delivered.fetch_add(1, std::memory_order_relaxed);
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
    set_halt_entry(kQuiet);
    compiler_barrier();
    if (detail::delivery_possible()) deliver_requests();  // halt() keeps errno
    if (done()) return;
    halt_state.halted.store(true, std::memory_order_relaxed);
    compiler_barrier();
    // A signal from here on finds `halted` and leaves its delivery to the loop; every signal
    // since the entry was set quiet has marked it, and the wait then returns at once.
    wait_for_signal();
    compiler_barrier();
    halt_state.halted.store(false, std::memory_order_relaxed);
    compiler_barrier();
  }
}

// A halt inside a handler's delivery, where the machine's signals are blocked, opens them for
// the wait (only a signal ends it) and blocks them again after it.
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
  const std::uint64_t before = all_delivered();
  // Host: the wait leaves EINTR in errno; HLT changes nothing of the program's.
  const int saved_errno = errno;
  internal::publish_screen_on_halt();
  trace::note_halt();
  halt_loop([before] { return all_delivered() != before; });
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

std::uint64_t delivered_interrupts() { return all_delivered(); }

namespace internal {

std::uint64_t timer_interrupts_delivered() {
  return timer_delivered.load(std::memory_order_relaxed);
}

bool processor_halted() {
  compiler_barrier();
  return halt_state.halted.load(std::memory_order_relaxed);
}

void wake_halted_processor() {
  compiler_barrier();
  set_halt_entry(kNeverOpen);
  compiler_barrier();
}

void reset_cpu() {
  hardware_frame_image = kHardwareFrame;
  set_flag(false);
  halt_state.halted.store(false, std::memory_order_relaxed);
  timer_delivered.store(0, std::memory_order_relaxed);
  others_delivered.store(0, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace pc
