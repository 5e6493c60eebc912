// BIOS int 08h, the timer tick (IRQ 0). The timer's channel 0 interrupts 18.2 times a second at
// its standard rate; the BIOS counts the ticks since midnight in the double word at 0040:006C,
// starts again at 0 after a day's worth (1800B0h ticks) and records in 0040:0070 that midnight
// has passed, so that DOS can advance its date. It then acknowledges the interrupt controller.
#include "machine/bios/bios.h"
#include "machine/chips/memory.h"
#include "machine/chips/pic.h"
#include "machine/chips/ports.h"

namespace pc {

void bios_timer_interrupt(RegisterFrame&) {
  std::uint32_t ticks = peekl(kBiosDataSegment, kBdaTickCount) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    pokeb(kBiosDataSegment, kBdaMidnight, 1);
  }
  pokel(kBiosDataSegment, kBdaTickCount, ticks);
  outportb(kPicCommandPort, kPicEndOfInterrupt);
}

}  // namespace pc
