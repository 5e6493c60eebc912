// The BIOS keyboard: int 09h filing keys in the ring at 0040:001E, int 16h reading them.
#include <thread>

#include "machine_fixture.h"

namespace pc {
namespace {

class BiosKeyboard : public test::Booted {};

std::uint16_t head() { return peek(kBiosDataSegment, kBdaKbdHead); }
std::uint16_t tail() { return peek(kBiosDataSegment, kBdaKbdTail); }

RegisterFrame keyboard_call(std::uint8_t function) {
  return test::call_interrupt(kVectorKeyboardBios, {.ax = static_cast<std::uint16_t>(function << 8)});
}

bool no_key_waiting() { return (keyboard_call(0x01).flags & kZeroFlag) != 0; }

TEST_F(BiosKeyboard, RingStartsEmptyAndPeekLeavesTheKey) {
  EXPECT_EQ(head(), kBdaKbdBufferStart);
  EXPECT_EQ(head(), tail());
  EXPECT_TRUE(no_key_waiting());

  ASSERT_TRUE(type_key({0x1E, 'a'}));
  EXPECT_EQ(peek(kBiosDataSegment, kBdaKbdBufferStart), 0x1E61);
  for (int i = 0; i < 2; ++i) {  // 01h twice: the key stays
    const RegisterFrame r = keyboard_call(0x01);
    EXPECT_EQ(r.flags & kZeroFlag, 0);
    EXPECT_EQ(r.ax, 0x1E61);
  }
  EXPECT_EQ(keyboard_call(0x00).ax, 0x1E61);
  EXPECT_TRUE(no_key_waiting());
  EXPECT_EQ(head(), tail());
}

TEST_F(BiosKeyboard, FullRingDropsTheKeyAndKeysComeOutInOrderAcrossTheWrap) {
  // Move head and tail to the last entry, so the ring wraps while it fills.
  poke(kBiosDataSegment, kBdaKbdHead, kBdaKbdBufferEnd - 2);
  poke(kBiosDataSegment, kBdaKbdTail, kBdaKbdBufferEnd - 2);
  for (std::uint8_t i = 0; i < 16; ++i)
    type_key({static_cast<std::uint8_t>(0x10 + i), static_cast<std::uint8_t>('A' + i)});
  // 15 of 16 entries can be used: tail + 2 would meet head.
  EXPECT_EQ(tail(), kBdaKbdBufferEnd - 4);
  for (std::uint8_t i = 0; i < 15; ++i) {
    EXPECT_EQ(keyboard_call(0x00).ax, ((0x10 + i) << 8) | ('A' + i)) << "key " << int{i};
  }
  EXPECT_TRUE(no_key_waiting());  // the sixteenth was dropped
}

TEST_F(BiosKeyboard, ShiftFlagsComeFromTheDataArea) {
  pokeb(kBiosDataSegment, 0x0017, 0x03);
  EXPECT_EQ(keyboard_call(0x02).ax & 0xFF, 0x03);
}

TEST_F(BiosKeyboard, ReadWaitsForAKeyTypedByAnotherThread) {
  std::thread typist([] {
    block_machine_signals();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    type_key({0x1C, 0x0D});
  });
  const RegisterFrame r = keyboard_call(0x00);
  typist.join();
  EXPECT_EQ(r.ax, 0x1C0D);
}

TEST_F(BiosKeyboard, CtrlBreakStoresAZeroWordAndIssuesInt1B) {
  static int breaks;
  breaks = 0;
  setvect(kVectorCtrlBreak, [](RegisterFrame&) { ++breaks; });
  type_key({0x46, 0x00});
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(keyboard_call(0x00).ax, 0x0000);
}

}  // namespace
}  // namespace pc
