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

// Floating-point exception flags raised by real arithmetic (volatile: not folded away). Each
// raises exactly the flags named.
volatile double one = 1.0, zero = 0.0, huge_value = 1e300;
volatile double result_sink = 0;  // volatile too: an unused result may be dropped with its exception
void divide_by_zero() { result_sink = one / zero; }                     // FE_DIVBYZERO
void invalid_operation() { result_sink = zero / zero; }                 // FE_INVALID
void overflow() { result_sink = huge_value * huge_value; }              // FE_OVERFLOW | FE_INEXACT

int raised() { return std::fetestexcept(FE_ALL_EXCEPT); }

struct FlagsSeen {
  std::uintptr_t main_sp = 0;
  std::uintptr_t other_sp = 0;
  StackArea main_area{};
  std::vector<int> other;  // what the other stack saw on arriving: at its start, after each switch
};
FlagsSeen flags_seen;

void raising_entry() {
  flags_seen.other.push_back(raised());
  invalid_operation();
  overflow();
  for (;;) {
    switch_stack(&flags_seen.other_sp, flags_seen.main_sp, flags_seen.main_area);
    flags_seen.other.push_back(raised());
  }
}

// A stack's flags are its own: a started stack begins with none of its starter's, and each keeps
// its flags over switches to a stack that raises others (the starts and voluntary switches; a
// preempted task's come back with its signal frame).
TEST(StackSwitch, ExceptionFlagsStayWithTheirStack) {
  flags_seen = FlagsSeen{};
  flags_seen.main_area = cpu_thread_stack();
  std::feclearexcept(FE_ALL_EXCEPT);
  divide_by_zero();
  ASSERT_EQ(raised(), FE_DIVBYZERO);

  start_on_stack(&flags_seen.main_sp, top_of(other_stack, kStackBytes),
                 {other_stack, kStackBytes}, raising_entry);
  EXPECT_EQ(raised(), FE_DIVBYZERO);
  switch_stack(&flags_seen.main_sp, flags_seen.other_sp, {other_stack, kStackBytes});
  EXPECT_EQ(raised(), FE_DIVBYZERO);
  std::feclearexcept(FE_ALL_EXCEPT);
  switch_stack(&flags_seen.main_sp, flags_seen.other_sp, {other_stack, kStackBytes});
  EXPECT_EQ(raised(), 0);

  const int others = FE_INVALID | FE_OVERFLOW | FE_INEXACT;
  EXPECT_EQ(flags_seen.other, (std::vector<int>{0, others, others}));
  forget_stack({other_stack, kStackBytes});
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
