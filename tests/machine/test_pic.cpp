// The interrupt controller and the processor's interrupt cycle, driven through the ports and the
// interrupt flag as the kernel drives them.
#include <cerrno>
#include <vector>

#include "machine_fixture.h"

namespace pc {
namespace {

using test::Booted;

std::vector<int> serviced;  // lines in the order their handlers ran
bool send_eoi = true;

void timer_handler(RegisterFrame& frame) {
  serviced.push_back(0);
  EXPECT_FALSE(interrupts_enabled());
  EXPECT_NE(frame.flags & kInterruptFlag, 0);
  EXPECT_EQ(frame.ds, kDataSegment);
  if (send_eoi) outportb(kPicCommandPort, kPicEndOfInterrupt);
}

void keyboard_handler(RegisterFrame&) {
  serviced.push_back(1);
  if (send_eoi) outportb(kPicCommandPort, kPicEndOfInterrupt);
}

class Pic : public Booted {
 protected:
  void SetUp() override {
    Booted::SetUp();
    serviced.clear();
    send_eoi = true;
    setvect(kVectorTimer, timer_handler);
    setvect(kVectorKeyboard, keyboard_handler);
  }
};

TEST_F(Pic, TickWaitsWhileInServiceAndMergesUntilEoi) {
  send_eoi = false;
  tick();
  ASSERT_EQ(serviced, std::vector<int>{0});
  EXPECT_EQ(pic_state().isr, 0x01);

  tick();
  tick();  // merges with the one before: the chip has one request bit per line
  EXPECT_EQ(serviced.size(), 1u);
  EXPECT_EQ(pic_state().irr, 0x01);

  outportb(kPicCommandPort, kPicEndOfInterrupt);  // the waiting tick comes right after the EOI
  EXPECT_EQ(serviced, (std::vector<int>{0, 0}));
  EXPECT_EQ(pic_state().irr, 0x00);
  EXPECT_EQ(pic_state().isr, 0x01);

  outportb(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(serviced.size(), 2u);
  EXPECT_EQ(pic_state().isr, 0x00);
}

TEST_F(Pic, RequestWithInterruptsMaskedIsDeliveredAtSti) {
  cli();
  tick();
  raise_irq(kIrqKeyboard);
  EXPECT_TRUE(serviced.empty());
  EXPECT_EQ(pic_state().irr, 0x03);
  sti();
  EXPECT_EQ(serviced, (std::vector<int>{0, 1}));  // IRQ 0 first: fixed priority
  EXPECT_TRUE(interrupts_enabled());
}

TEST_F(Pic, LineInServiceHoldsOffLowerLinesNotHigherOnes) {
  send_eoi = false;
  raise_irq(kIrqKeyboard);
  ASSERT_EQ(serviced, std::vector<int>{1});
  raise_irq(kIrqSerial1);  // lower than IRQ 1: waits
  EXPECT_EQ(serviced.size(), 1u);
  tick();  // higher than IRQ 1: comes at once
  EXPECT_EQ(serviced, (std::vector<int>{1, 0}));
  outportb(kPicCommandPort, kPicEndOfInterrupt);  // ends IRQ 0, IRQ 1 still in service
  EXPECT_EQ(pic_state().isr, 0x02);
  EXPECT_EQ(serviced.size(), 2u);
  setvect(kVectorSerial1, keyboard_handler);
  outportb(kPicCommandPort, kPicEndOfInterrupt);  // ends IRQ 1: IRQ 4 comes
  EXPECT_EQ(serviced.size(), 3u);
  EXPECT_EQ(pic_state().isr, 0x10);
}

TEST_F(Pic, MaskedLineWaitsUntilUnmasked) {
  outportb(kPicDataPort, 0x01);
  EXPECT_EQ(inportb(kPicDataPort), 0x01);
  tick();
  EXPECT_TRUE(serviced.empty());
  EXPECT_EQ(inportb(kPicCommandPort), 0x01);  // IRR, as read after reset
  outportb(kPicDataPort, 0x00);
  EXPECT_EQ(serviced, std::vector<int>{0});
}

TEST_F(Pic, Ocw3SelectsIsrAndSpecificEoiClearsItsLine) {
  send_eoi = false;
  raise_irq(kIrqKeyboard);
  outportb(kPicCommandPort, 0x0B);  // OCW3: read ISR
  EXPECT_EQ(inportb(kPicCommandPort), 0x02);
  outportb(kPicCommandPort, 0x61);  // specific EOI, line 1
  EXPECT_EQ(inportb(kPicCommandPort), 0x00);
  outportb(kPicCommandPort, 0x0A);  // back to IRR
  EXPECT_EQ(pic_state().isr, 0x00);
}

TEST_F(Pic, HandlerThatEnablesInterruptsIsInterruptedByHigherLine) {
  static bool nested_tick_seen = false;
  nested_tick_seen = false;
  setvect(kVectorKeyboard, [](RegisterFrame&) {
    serviced.push_back(1);
    sti();
    tick();  // IRQ 0 outranks the IRQ 1 in service
    nested_tick_seen = serviced.size() == 2;
    outportb(kPicCommandPort, kPicEndOfInterrupt);
  });
  raise_irq(kIrqKeyboard);
  EXPECT_TRUE(nested_tick_seen);
  EXPECT_EQ(serviced, (std::vector<int>{1, 0}));
  EXPECT_EQ(pic_state().isr, 0x00);
}

TEST_F(Pic, HardwareLineWithoutHandlerReportsAndFreesTheLine) {
  setvect(kVectorSerial2, nullptr);
  const auto before = diagnostic_count();
  raise_irq(kIrqSerial2);
  EXPECT_EQ(diagnostic_count(), before + 1);
  EXPECT_EQ(last_diagnostic(), "pc: int 0Bh: hardware interrupt with no handler on the vector");
  EXPECT_EQ(pic_state().isr, 0x00);
  raise_irq(kIrqKeyboard);
  EXPECT_EQ(serviced, std::vector<int>{1});
}

TEST_F(Pic, HandlerErrnoDoesNotLeakIntoInterruptedCode) {
  setvect(kVectorTimer, [](RegisterFrame&) {
    errno = EIO;
    outportb(kPicCommandPort, kPicEndOfInterrupt);
  });
  errno = EAGAIN;
  tick();
  EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// Real time: timer signals at 10 kHz land anywhere in the delivery of other requests, the claiming
// of a request included. Every request raised on the CPU thread is serviced exactly once, and
// before raise_irq returns.
class PicRealTime : public test::BootedRealTime {};
using test::count_interrupts;
using test::counted_interrupts;

TEST_F(PicRealTime, RequestsUnderATimerStormAreNeitherLostNorDoubled) {
  count_interrupts(kIrqTimer);
  count_interrupts(kIrqSerial2);
  const std::uint64_t& timer_count = counted_interrupts[kIrqTimer];
  const std::uint64_t& serial_count = counted_interrupts[kIrqSerial2];
  outportb(kPitControlPort, 0x36);
  outportb(kPitChannel0Port, 119);  // about 10,000 ticks a second
  outportb(kPitChannel0Port, 0);

  std::uint64_t late = 0;
  const std::uint64_t kRaises = 2'000'000;
  for (std::uint64_t i = 1; i <= kRaises && timer_count < 3000; ++i) {
    raise_irq(kIrqSerial2);
    if (serial_count != i) ++late;
    if (i % 64 == 0) {
      cli();  // and some masked windows, with requests waiting for sti
      raise_irq(kIrqSerial2);
      sti();
      ++i;
      if (serial_count != i) ++late;
    }
  }
  const std::uint64_t raised = serial_count;
  power_off();
  EXPECT_EQ(late, 0u);
  EXPECT_GT(raised, 0u);
  EXPECT_GT(timer_count, 100u);
  EXPECT_EQ(pic_state().irr & 0x08, 0);
}

}  // namespace
}  // namespace pc
