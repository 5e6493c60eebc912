// The processor of the hosted PC.
//
// One host thread is the processor (the CPU thread): every task, the kernel and every interrupt
// handler run on it, one at a time. The interrupt flag is a virtual flag held in one lock-free
// atomic; hardware interrupts arrive as host signals on the CPU thread and are delivered through
// the interrupt controller (pic.h) only while the flag is set. An interrupt handler receives the
// register frame (registers.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/chips/registers.h"

namespace pc {

// Segment values of the model. Program data lives in host memory; DS, SS and TaskSS hold
// kDataSegment so that code which stores or compares segments sees one consistent value.
inline constexpr std::uint16_t kDataSegment = 0x1000;
inline constexpr std::uint16_t kCodeSegment = 0x0800;

// Delivers every request that the flag and the interrupt controller let through now, keeping the
// interrupted code's errno. Called by sti(), the end-of-interrupt command and the halt (the host's
// signal handlers, which keep errno themselves, use a twin without that); safe to call anywhere.
void deliver_pending_interrupts();

// The processor's flag and the controller's request and mask registers, read in line by CLI and
// STI below (the kernel's tick sets and clears IF several times a tick, and a call each time
// would cost more than the work). Nothing else reads them from here: the chips own them.
namespace detail {
extern std::atomic<bool> interrupt_flag;
extern std::atomic<std::uint8_t> pic_requests;
extern std::atomic<std::uint8_t> pic_mask;

// Host: every access to the flag is made by the CPU thread, in line or from a signal handler
// that interrupted it, so the compiler must keep the order of the accesses (signal fences) but
// the processor needs no barrier.
[[gnu::always_inline]] inline void set_interrupt_flag(bool value) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  interrupt_flag.store(value, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// A request on a line that is not masked (it may still wait behind a line in service). No
// request at all, the usual case, is told by the first load.
[[gnu::always_inline]] inline bool unmasked_request() {
  const unsigned requests = pic_requests.load(std::memory_order_relaxed);
  return requests != 0 && (requests & ~pic_mask.load(std::memory_order_relaxed)) != 0;
}

// The quick look before the full one: with no request on an unmasked line or IF clear, the
// usual case, there is nothing to deliver.
[[gnu::always_inline]] inline bool delivery_possible() {
  return unmasked_request() && interrupt_flag.load(std::memory_order_relaxed);
}
}  // namespace detail

// CLI / STI. sti() with a deliverable request pending delivers it at once, as the processor
// does after STI.
[[gnu::always_inline]] inline void cli() { detail::set_interrupt_flag(false); }
// (IF has just been set here, so only the requests are looked at; the delivery looks at IF
// itself, which a signal in between may have taken and given back.)
[[gnu::always_inline]] inline void sti() {
  detail::set_interrupt_flag(true);
  if (detail::unmasked_request()) deliver_pending_interrupts();
}
[[gnu::always_inline]] inline bool interrupts_enabled() {
  return detail::interrupt_flag.load(std::memory_order_relaxed);
}

// A masking window: interrupts are masked for the object's life (CLI), and the flag is put back
// as it was found (STI only if it was set), so a window opened with interrupts already masked
// leaves them masked. The program's way to make a read-modify-write of state that an interrupt
// handler also changes one step.
class InterruptsMasked {
 public:
  [[gnu::always_inline]] InterruptsMasked() : were_enabled_(interrupts_enabled()) { cli(); }
  [[gnu::always_inline]] ~InterruptsMasked() {
    if (were_enabled_) sti();
  }
  InterruptsMasked(const InterruptsMasked&) = delete;
  InterruptsMasked& operator=(const InterruptsMasked&) = delete;

 private:
  bool were_enabled_;
};

// The flags word as PUSHF would push it (IF from the virtual flag, the reserved bit set).
std::uint16_t flags();

// INT n: push the flags, clear IF, call the handler of vector n with `regs` as its frame, and
// return by IRET (IF is restored from the frame's flags word). A vector that leads to no handler
// gets one diagnostic and returns with the carry flag set and the other registers unchanged.
void interrupt(std::uint8_t vector, RegisterFrame& regs);

// Call a saved handler as the hardware would: push the flags, far call. IF is left as it is;
// the handler's IRET sets it from the frame's flags word, which also carries its result flags.
void call_isr(Isr handler, RegisterFrame& regs);

// HLT: wait until an interrupt has been serviced. A request that is already deliverable is
// serviced at once. With interrupts masked it waits forever, as the real processor does.
// The host thread sleeps meanwhile, so an idle machine costs no host CPU.
void halt();

// HLT in a loop until `ready()` holds, for the machine's own wait loops (the BIOS keyboard wait):
// ready() is asked first and then after every interrupt serviced, without leaving the halt in
// between, so that a waiting tick costs the host no more than the interrupt itself. Race-free as
// halt() is: a request that makes `ready` true wakes the wait. With interrupts masked it waits
// forever unless ready() already holds.
void halt_until(bool (*ready)());

// Counts for tests and benchmarks: interrupts delivered since boot (hardware and software).
std::uint64_t delivered_interrupts();

}  // namespace pc
