// The busy guards' wrappers hand each call on to the previous handler and its results back to
// the caller: which registers come back, what happens to the flags, nested video calls.
#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/clockint.h"
#include "kernel_fixture.h"
#include "machine/pc.h"

namespace {

// A previous video handler that answers in every register, carry included, and can call the
// video service again from inside itself.
int nest_to = 0;
int deepest = 0;
bool inner_results_wrong = false;

void answering_video(pc::RegisterFrame& regs) {
  const int level = regs.ax;
  deepest = level > deepest ? level : deepest;
  if (level < nest_to) {
    pc::RegisterFrame inner{};
    inner.ax = static_cast<std::uint16_t>(level + 1);
    pc::interrupt(pc::kVectorVideo, inner);
    if (inner.bx != inner.ax + 0x100 || inner.cx != 0x2222) inner_results_wrong = true;
  }
  EXPECT_EQ(regs.ds, pc::kDataSegment);
  regs.bx = static_cast<std::uint16_t>(level + 0x100);
  regs.cx = 0x2222;
  regs.dx = 0x3333;
  regs.bp = 0x4444;
  regs.di = 0x5555;
  regs.es = 0x6666;
  regs.si = static_cast<std::uint16_t>(regs.si + 1);
  regs.ds = 0x7777;
  regs.flags = static_cast<std::uint16_t>(regs.flags | pc::kCarryFlag);
}

void answering_serial(pc::RegisterFrame& regs) {
  regs.ax = 0xA1A1;
  regs.bx = 0xB2B2;
  regs.cx = 0xC3C3;
}

class ClockintWrappers : public pc::test::Booted {
 protected:
  void SetUp() override {
    Booted::SetUp();
    pc::setvect(pc::kVectorVideo, answering_video);
    pc::setvect(pc::kVectorSerial1, answering_serial);
    SetUpSystem();
  }
  void TearDown() override {
    RestoreSystem();
    Booted::TearDown();
  }
};

TEST_F(ClockintWrappers, AVideoCallerGetsTheResultRegistersButKeepsItsFlags) {
  pc::RegisterFrame regs{};
  regs.si = 0x1234;
  regs.ds = pc::kDataSegment;
  pc::interrupt(pc::kVectorVideo, regs);
  EXPECT_EQ(regs.ax, 0);
  EXPECT_EQ(regs.bx, 0x100);
  EXPECT_EQ(regs.cx, 0x2222);
  EXPECT_EQ(regs.dx, 0x3333);
  EXPECT_EQ(regs.bp, 0x4444);
  EXPECT_EQ(regs.di, 0x5555);
  EXPECT_EQ(regs.es, 0x6666);
  EXPECT_EQ(regs.si, 0x1234) << "SI comes back as the caller passed it";
  EXPECT_EQ(regs.ds, pc::kDataSegment);
  EXPECT_EQ(regs.flags & pc::kCarryFlag, 0) << "the carry is the caller's own";
  EXPECT_TRUE(pc::interrupts_enabled());
}

// vidbp records five levels; deeper calls work all the same and the count comes back to zero.
TEST_F(ClockintWrappers, VideoCallsNestDeeperThanFiveLevels) {
  nest_to = 8;
  pc::RegisterFrame regs{};
  regs.si = 0x1234;
  pc::interrupt(pc::kVectorVideo, regs);
  EXPECT_EQ(deepest, 8);
  EXPECT_EQ(regs.bx, 0x100);
  EXPECT_FALSE(inner_results_wrong);
  // The video count is back to zero: a pending task starts at the next tick.
  ASSERT_EQ(ActivateTask(kernel_test::logging_task, nullptr, 1), 1);
  pc::tick();
  EXPECT_EQ(IsTaskActive(1), 1);
}

TEST_F(ClockintWrappers, AFailingDiskCallReturnsTheCarryAndTheStatus) {
  pc::REGS regs{};
  regs.h.ah = 0x02;  // read
  regs.h.al = 1;
  regs.h.ch = 0;
  regs.h.cl = 10;  // sector 10 of 9
  regs.h.dl = 0;
  pc::int86(pc::kVectorDisk, &regs, &regs);
  EXPECT_NE(regs.x.cflag, 0);
  EXPECT_EQ(regs.h.ah, 0x04);
  EXPECT_TRUE(pc::interrupts_enabled()) << "the caller's interrupt flag comes back";

  regs = {};
  regs.h.ah = 0x00;  // reset
  pc::int86(pc::kVectorDisk, &regs, &regs);
  EXPECT_EQ(regs.x.cflag, 0);
  EXPECT_EQ(regs.h.ah, 0);
}

TEST_F(ClockintWrappers, TheDriveParameterQueryWorksThroughTheWrapper) {
  pc::RegisterFrame regs{};
  regs.ax = 0x0800;
  regs.dx = 0x0000;
  pc::interrupt(pc::kVectorDisk, regs);
  EXPECT_EQ(regs.flags & pc::kCarryFlag, 0);
  EXPECT_EQ(regs.bx & 0xFF, 0x01);                               // drive type
  EXPECT_EQ(regs.cx, (pc::kDiskCylinders - 1) << 8 | pc::kDiskSectors);
  EXPECT_EQ(regs.dx, (pc::kDiskHeads - 1) << 8 | 1);             // last head, drives
  EXPECT_NE(regs.es, 0);                                         // ES:DI parameter table
  EXPECT_EQ(pc::peekb(regs.es, static_cast<std::uint16_t>(regs.di + 4)), pc::kDiskSectors);
}

TEST_F(ClockintWrappers, ASerialInterruptGetsBackAXAndBXOnly) {
  pc::RegisterFrame regs{};
  regs.cx = 0x0101;
  pc::interrupt(pc::kVectorSerial1, regs);
  EXPECT_EQ(regs.ax, 0xA1A1);
  EXPECT_EQ(regs.bx, 0xB2B2);
  EXPECT_EQ(regs.cx, 0x0101);
}

}  // namespace
