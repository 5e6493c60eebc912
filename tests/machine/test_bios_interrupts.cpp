// The BIOS's hardware interrupt handlers: the timer tick and the serial lines.
#include "machine_fixture.h"

namespace pc {
namespace {

class BiosInterrupts : public test::Booted {};

TEST_F(BiosInterrupts, TimerTickCountsAndWrapsAtMidnight) {
  pokel(kBiosDataSegment, kBdaTickCount, 100);
  tick();
  tick();
  EXPECT_EQ(peekl(kBiosDataSegment, kBdaTickCount), 102u);
  EXPECT_EQ(peekb(kBiosDataSegment, kBdaMidnight), 0);

  pokel(kBiosDataSegment, kBdaTickCount, kTicksPerDay - 1);
  tick();
  EXPECT_EQ(peekl(kBiosDataSegment, kBdaTickCount), 0u);
  EXPECT_EQ(peekb(kBiosDataSegment, kBdaMidnight), 1);
  EXPECT_EQ(pic_state().isr, 0);  // acknowledged: the next tick can come
  tick();
  EXPECT_EQ(peekl(kBiosDataSegment, kBdaTickCount), 1u);
}

TEST_F(BiosInterrupts, SerialLinesAreCountedPerPortAndAcknowledged) {
  raise_irq(kIrqSerial1);
  raise_irq(kIrqSerial1);
  raise_irq(kIrqSerial2);
  EXPECT_EQ(serial_interrupts(1), 2u);
  EXPECT_EQ(serial_interrupts(2), 1u);
  EXPECT_EQ(serial_interrupts(3), 0u);
  EXPECT_EQ(pic_state().isr, 0);
}

}  // namespace
}  // namespace pc
