// What the chips tell each other and the machine's boot and nobody else: the wiring between the
// processor, the interrupt controller, the timer, the keyboard controller, the ports, the vector
// table and the display adapter. Program code never includes this header (pc.h does not). The
// host core's side of the wiring (the CPU thread, the host signals and timer) is host/internal.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/chips/cpu.h"
#include "machine/host/internal.h"

namespace pc::internal {

// machine.cpp: the signal lines' rare work, told by one look at every signal. A bit is set while
// the host holds the processor (processor_park.cpp: the lines park it) and while a probe listens
// to the timer (pit.cpp: the timer's line runs it).
inline constexpr std::uint8_t kLineParkAsked = 1;
inline constexpr std::uint8_t kLineTimerProbe = 2;
extern std::atomic<std::uint8_t> signal_line_extras;

// cpu.cpp
void reset_cpu();  // IF clear, counters zero
std::uint64_t timer_interrupts_delivered();  // since boot; any thread
// The halted processor: the signal lines ask whether it is halted (then the delivery is left to
// the halt) and wake it once they have recorded their request.
bool processor_halted();
void wake_halted_processor();

// pic.cpp: the chip's output towards the processor. deliverable_irq() is the line the controller
// presents now (requested, not masked, of higher priority than every line in service), or -1.
// claim_irq() takes that request and sets the line in service; the processor calls it with IF
// taken, so no nested delivery can have taken the request meanwhile. end_irq_no_handler() clears
// the line again for a vector that leads nowhere.
// Both are made at every interrupt, in line; the in-service register is pic.cpp's.
extern std::atomic<std::uint8_t> pic_in_service;
[[gnu::always_inline]] inline int deliverable_irq() {
  const unsigned mask = detail::pic_mask.load(std::memory_order_relaxed);
  const unsigned requests = detail::pic_requests.load(std::memory_order_relaxed) & ~mask & 0xFFu;
  if (requests == 0) return -1;  // nothing requested, or only on masked lines
  const unsigned in_service = pic_in_service.load(std::memory_order_relaxed);
  // Lines of higher priority (lower number) than the highest in service; all with none.
  const unsigned allowed = in_service == 0 ? 0xFFu : (in_service & -in_service) - 1u;
  const unsigned deliverable = requests & allowed;
  return deliverable == 0 ? -1 : __builtin_ctz(deliverable);
}
// The controller's choice at nearly every timer signal: IRQ 0 is its highest line, so when it is
// requested and not masked and no line is in service, it is the line presented.
[[gnu::always_inline]] inline bool timer_irq_alone_deliverable() {
  const unsigned requests = detail::pic_requests.load(std::memory_order_relaxed);
  const unsigned mask = detail::pic_mask.load(std::memory_order_relaxed);
  return (requests & ~mask & 1u) != 0 && pic_in_service.load(std::memory_order_relaxed) == 0;
}
[[gnu::always_inline]] inline void claim_irq(int line) {
  const auto bit = static_cast<std::uint8_t>(1u << line);
  detail::pic_requests.fetch_and(static_cast<std::uint8_t>(~bit));
  pic_in_service.fetch_or(bit);
}
// deliver_if_pending() is deliver_pending_interrupts() for the end-of-interrupt command, sent at
// every interrupt: with IF clear or no request on an unmasked line, the usual case, it costs a
// few loads and no call. The registers themselves are in cpu.h (detail).
[[gnu::always_inline]] inline void deliver_if_pending() {
  if (detail::delivery_possible()) deliver_pending_interrupts();
}
// The same at the end of a host signal handler, which saves and restores errno itself: the
// delivery does not save it again.
void deliver_in_signal_handler();
void end_irq_no_handler(int line);
void request_irq(int line);  // the request recorded, not delivered (the signal handlers deliver)
void reset_pic();
void attach_pic();

// pit.cpp
void reset_pit();
void attach_pit();
void count_host_timer_signal();
std::int64_t timer_period_ns();                    // one period of channel 0 at its divisor
std::int64_t period_ns_of(std::uint32_t divisor);  // one period at `divisor`, rounded
void run_timer_probe();  // the probe of set_timer_probe, if any

// keyboard.cpp
void reset_keyboard();
void attach_keyboard();
bool keyboard_has_keys();

// vectors.cpp
void reset_vectors();

// ports.cpp
void reset_ports();

// video.cpp: publish the screen if 16 ms or more have passed since the last publish; on a timer
// signal, the clock is asked only once the timer's periods since then add up to 16 ms.
void publish_screen_if_due();
void publish_screen_on_timer_signal();
// At a halt: publish if a device interrupt came or the cursor moved since the last publish, or
// always without the host timer (manual mode); a publish due by the timer's periods is the
// timer signal's own.
void publish_screen_on_halt();
void note_device_interrupt();  // an interrupt other than the timer's was delivered
void restart_publish_count();  // the timer's period changed
void reset_video();

}  // namespace pc::internal
