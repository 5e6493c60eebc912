// The stack switch on its own: two stacks handing the processor to each other by plain calls.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <vector>

#include "machine/host/stack_switch.h"

namespace pc {
namespace {

constexpr std::size_t kStackBytes = 64 * 1024;

struct Pair {
  std::uintptr_t main_sp = 0;
  std::uintptr_t other_sp = 0;
  StackArea main_area{};
  StackArea other_area{};
  std::vector<int> trace;
};
Pair pair;

alignas(16) std::uint8_t other_stack[kStackBytes];

std::uintptr_t top_of(std::uint8_t* stack, std::size_t size) {
  return (reinterpret_cast<std::uintptr_t>(stack) + size) & ~std::uintptr_t{15};
}

void other_entry() {
  // Values that must survive the switches in callee-saved registers or on this stack.
  volatile int local = 100;
  std::fesetround(FE_UPWARD);  // this stack's own MXCSR / x87 rounding
  for (int round = 0;; ++round) {
    pair.trace.push_back(local + round);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    switch_stack(&pair.other_sp, pair.main_sp, pair.main_area);
  }
}

TEST(StackSwitch, TwoStacksAlternateAndKeepTheirOwnState) {
  pair = Pair{};
  pair.main_area = cpu_thread_stack();
  pair.other_area = {other_stack, kStackBytes};
  ASSERT_NE(pair.main_area.low, nullptr);

  volatile int mine = 7;
  std::fesetround(FE_TOWARDZERO);
  start_on_stack(&pair.main_sp, top_of(other_stack, kStackBytes), pair.other_area, other_entry);
  for (int round = 0; round < 3; ++round) {
    pair.trace.push_back(mine + round);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    switch_stack(&pair.main_sp, pair.other_sp, pair.other_area);
  }
  EXPECT_EQ(pair.trace, (std::vector<int>{100, 7, 101, 8, 102, 9, 103}));
  std::fesetround(FE_TONEAREST);

  // The other stack is abandoned where it stands; its memory may be cleared and used again.
  forget_stack(pair.other_area);
}

TEST(StackSwitch, StartedStackBeginsAtTheGivenAlignedTop) {
  static std::uintptr_t seen_frame = 0;
  static std::uintptr_t back_sp = 0;
  static StackArea back_area;
  back_area = cpu_thread_stack();
  const std::uintptr_t top = top_of(other_stack, kStackBytes);
  start_on_stack(&back_sp, top, {other_stack, kStackBytes}, [] {
    seen_frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    switch_stack(nullptr, back_sp, back_area);  // leaves this stack for good
  });
  EXPECT_LT(seen_frame, top);
  EXPECT_GT(seen_frame, top - 4096);
  forget_stack({other_stack, kStackBytes});
}

}  // namespace
}  // namespace pc
