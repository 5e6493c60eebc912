// A task whose stack runs into the guard at its low end is stopped at once: by its own frames, by
// a direct write, or by the host's signal frame that no longer fits above the guard (whatever
// its size on this host). The program stops with a message naming the slot, after the front
// end's restore hook has run, with the fatal exit status, even with the front end's crash
// handlers in place. A task that uses its stack down to just above the guard runs on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "kernel_run.h"
#if defined(CLOCKTST_WITH_FRONTEND)
#include "machine/frontend/terminal_restore.h"
#endif
#include "machine/host/stack_guard.h"

namespace reliability {
namespace {

// The task's stack area, found from its first frame: LocStack ends on a 4 KiB boundary just
// above the first frame.
struct Area {
  std::uintptr_t low, guard_top;
};

Area own_area() {
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const std::uintptr_t high = (frame + kLocStackAlignment - 1) & ~(kLocStackAlignment - 1);
  const std::uintptr_t low = high - kLocStackBytes;
  const std::size_t reach = pc::stack_guard_reach({reinterpret_cast<void*>(low), kLocStackBytes});
  return {low, low + reach};
}

// Uses its stack downwards, one small frame at a time, until a frame lies below `floor`; then
// spins there, to be interrupted by the timer with that stack pointer.
volatile std::uint64_t spins;

__attribute__((noinline)) void deeper(std::uintptr_t floor) {
  volatile std::uint8_t frame[96];
  std::memset(const_cast<std::uint8_t*>(frame), 0x5A, sizeof frame);
  if (reinterpret_cast<std::uintptr_t>(frame) > floor) {
    deeper(floor);
    return;
  }
  while (frame[0] == 0x5A) spins = spins + 1;  // frame[0] stays 5Ah
}

enum class Way { FramesIntoTheGuard, SignalFrameAboveTheGuard, WriteIntoTheGuard };

Way way;

void overflowing_task() {
  const Area area = own_area();
  switch (way) {
    case Way::FramesIntoTheGuard:
      deeper(area.guard_top - 256);
      break;
    case Way::SignalFrameAboveTheGuard:  // room for the task's frames, none for a signal frame
      deeper(area.guard_top + 256);
      break;
    case Way::WriteIntoTheGuard:
      *reinterpret_cast<volatile std::uint8_t*>(area.guard_top - 64) = 1;
      break;
  }
  for (;;) pc::halt();
}

void restore_hook() {
  static const char text[] = "restore hook ran\n";
  (void)!::write(STDERR_FILENO, text, sizeof text - 1);
}

void run_overflowing_task() {
#if defined(CLOCKTST_WITH_FRONTEND)
  pc::install_crash_handlers();  // the console's: a fault re-raised (status 139)
  pc::give_thread_alt_stack();
#endif
  pc::boot({.clock = pc::ClockMode::RealTime});
  pc::set_fatal_hook(restore_hook);
  FastClock = 1;
  SetUpSystem();
  ActivateTask(overflowing_task, nullptr, 2);
  run_until([] { return false; }, 20.0);
  std::exit(0);
}

std::string way_name(const ::testing::TestParamInfo<Way>& info) {
  const char* names[] = {"FramesIntoTheGuard", "SignalFrameAboveTheGuard", "WriteIntoTheGuard"};
  return names[static_cast<int>(info.param)];
}

class StackOverflow : public ::testing::TestWithParam<Way> {};

TEST_P(StackOverflow, StopsTheProgramNamedThroughTheRestoreHook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  way = GetParam();
  EXPECT_EXIT(run_overflowing_task(), ::testing::ExitedWithCode(70),
              "restore hook ran\nclocktst: task stack overflow in slot 1\n");
}

INSTANTIATE_TEST_SUITE_P(Reliability, StackOverflow,
                         ::testing::Values(Way::FramesIntoTheGuard,
                                           Way::SignalFrameAboveTheGuard,
                                           Way::WriteIntoTheGuard),
                         way_name);

// Down to the host's signal frame and the handlers' own frames above the guard: no false alarm.
void deep_task() {
  deeper(own_area().guard_top + pc::host_signal_frame_bytes() + 16 * 1024);
}

TEST(StackGuard, ATaskJustAboveTheGuardRunsThroughManySwitches) {
  pc::boot({.clock = pc::ClockMode::RealTime});
  FastClock = 1;
  SetUpSystem();
  spins = 0;
  const std::int16_t slot = start_and_wait(deep_task, 2);
  ASSERT_GT(slot, 0);
  const std::uint32_t start = Timer.Ticks;
  EXPECT_TRUE(run_until([&] { return Timer.Ticks - start >= 200 && spins > 0; }, 30.0));
  EXPECT_TRUE(kill_and_wait(slot));
  RestoreSystem();
  pc::power_off();
}

}  // namespace
}  // namespace reliability
