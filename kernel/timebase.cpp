// The kernel's timebase. Channel 0 of the interval timer drives IRQ 0 (vector 08h) at
// 1,193,182 Hz / divisor: 18.2 ticks a second with the standard divisor 0 (65536), about 1001.8
// with the fast divisor 1191. The kernel's tick handler sits on vector 08h in place of the BIOS's,
// which is kept in SysClock and still receives the standard rate: every tick in normal mode,
// every 55th in fast-clock mode, the kernel acknowledging the others at the interrupt controller.
#include <cstdint>

#include "kernel/clockint.h"
#include "kernel/clockint_private.h"

PC_TICK_STATE volatile Time Timer;
PC_TICK_STATE std::int16_t FastClock;

namespace {

using clockint_private::InterruptsMasked;

pc::Isr SysClock;  // the handler that was on vector 08h when the tick handler was installed

constexpr std::uint8_t kTimerControlWord = 0x36;  // channel 0, low then high byte, mode 3, binary
constexpr std::uint16_t kFastDivisor = 0x04A7;    // 1191: 1001.83 ticks a second
constexpr std::uint16_t kStandardDivisor = 0x0000;  // counts as 65536: 18.2065 ticks a second
constexpr std::uint16_t kPassOnInterval = 55;     // fast ticks per tick passed on to SysClock
constexpr std::uint32_t kTicksPerSecond = 18;     // standard ticks counted as one second

// Host: the I/O recovery delay between port writes (one short jump on the machines of the
// period) is nothing; the modelled timer takes its bytes at once.
void io_delay() {}

void program_timer(std::uint16_t divisor) {
  pc::outportb(pc::kPitControlPort, kTimerControlWord);
  io_delay();
  pc::outportb(pc::kPitChannel0Port, static_cast<std::uint8_t>(divisor & 0xFF));
  io_delay();
  pc::outportb(pc::kPitChannel0Port, static_cast<std::uint8_t>(divisor >> 8));
}

// In fast-clock mode Seconds holds the whole seconds that the passed-on ticks stand for: each is
// 55 fast ticks of 1191 timer counts.
std::uint32_t fast_clock_seconds(std::uint32_t dos_ticks) {
  constexpr std::uint64_t kCountsPerPassOn = std::uint64_t{kPassOnInterval} * kFastDivisor;
  return static_cast<std::uint32_t>(dos_ticks * kCountsPerPassOn / pc::kPitInputHz);
}

// Calls the previous timer handler as the hardware would; it sends its own end-of-interrupt.
// Out of line: its register frame would otherwise take stack in the tick handler at every tick,
// where in fast-clock mode only every 55th passes a tick on.
[[gnu::noinline]] void pass_on_tick() {
  pc::RegisterFrame regs{};
  regs.ds = pc::kDataSegment;
  regs.es = pc::kDataSegment;
  if (SysClock != nullptr) {
    pc::call_isr(SysClock, regs);
  } else {
    pc::outportb(pc::kPicCommandPort, pc::kPicEndOfInterrupt);
  }
}

}  // namespace

void InitializeCounters() {
  Timer.Ticks = 0;
  Timer.DOSTicks = 0;
  Timer.MiliSecs = kPassOnInterval;
  Timer.TickTime = 0;
}

void InitializeTimer() {
  if (FastClock != 0) program_timer(kFastDivisor);
}

void RestoreTimer() {
  if (FastClock != 0) program_timer(kStandardDivisor);
}

std::int32_t ReadTimer() {
  InterruptsMasked masked;  // no tick between the two halves
  return static_cast<std::int32_t>(Timer.Ticks);
}

void SetNewClock() {
  SysClock = pc::getvect(pc::kVectorTimer);
  pc::setvect(pc::kVectorTimer, clockint_private::NewClock);
  InitializeCounters();
  InterruptsMasked masked;
  InitializeTimer();
}

void SetOldClock() {
  {
    InterruptsMasked masked;
    RestoreTimer();
  }
  if (pc::getvect(pc::kVectorTimer) == clockint_private::NewClock && SysClock != nullptr) {
    pc::setvect(pc::kVectorTimer, SysClock);
  }
}

namespace clockint_private {

void count_tick() {
  Timer.Ticks = Timer.Ticks + 1;
  if (FastClock != 0) {
    const auto left = static_cast<std::uint16_t>(Timer.MiliSecs - 1);
    Timer.MiliSecs = left;
    if (left != 0) [[likely]] {  // 54 of 55 fast ticks
      pc::outportb(pc::kPicCommandPort, pc::kPicEndOfInterrupt);
      return;
    }
    Timer.MiliSecs = kPassOnInterval;
    const std::uint32_t dos_ticks = Timer.DOSTicks + 1;
    Timer.DOSTicks = dos_ticks;
    Timer.Seconds = fast_clock_seconds(dos_ticks);
    Timer.TickTime = 1;
    pass_on_tick();
  } else {
    const std::uint32_t dos_ticks = Timer.DOSTicks + 1;
    Timer.DOSTicks = dos_ticks;
    Timer.Seconds = dos_ticks / kTicksPerSecond;
    pass_on_tick();
  }
}

void count_reentrant_tick() {
  Timer.Ticks = Timer.Ticks + 1;
  pc::outportb(pc::kPicCommandPort, pc::kPicEndOfInterrupt);
}

}  // namespace clockint_private
