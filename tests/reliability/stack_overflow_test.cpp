// A task whose stack runs into the guard at its low end is caught when it leaves the processor:
// the program stops with a message naming the slot, after the front end's restore hook has run,
// with the fatal exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "kernel_run.h"

namespace reliability {
namespace {

// The task's stack area: its first stack pointer is the end of the area, so the lowest bytes of
// the area lie one area's length below the task's first frame.
std::uintptr_t first_frame = 0;

// Uses its stack downwards, one small frame at a time, until the frames reach the guard bytes
// (kStackGuardBytes at the low end of the area); then waits to be switched away.
__attribute__((noinline)) void deeper(std::uintptr_t floor) {
  volatile std::uint8_t frame[96];
  std::memset(const_cast<std::uint8_t*>(frame), 0x5A, sizeof frame);
  if (reinterpret_cast<std::uintptr_t>(frame) > floor) {
    deeper(floor);
    return;
  }
  while (frame[0] != 0) frame[1] = static_cast<std::uint8_t>(frame[1] + 1);  // frame[0] stays 5Ah
}

void overflowing_task() {
  first_frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // Deep enough to be inside the guard whatever lies above the first frame, never below the
  // area: the guard spans the lowest kStackGuardBytes, the first frame lies within its top
  // half kilobyte.
  deeper(first_frame - kLocStackBytes + kStackGuardBytes - 256);
}

void restore_hook() {
  static const char text[] = "restore hook ran\n";
  (void)!::write(STDERR_FILENO, text, sizeof text - 1);
}

void run_overflowing_task() {
  pc::boot({.clock = pc::ClockMode::RealTime});
  pc::set_fatal_hook(restore_hook);
  FastClock = 1;
  SetUpSystem();
  ActivateTask(overflowing_task, nullptr, 2);
  run_until([] { return false; }, 10.0);  // the stop comes at the task's first switch away
  std::exit(0);
}

TEST(StackOverflow, IsCaughtAtTheSwitchNamedAndStopsThroughTheRestoreHook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_overflowing_task(), ::testing::ExitedWithCode(70),
              "restore hook ran\nclocktst: task stack overflow in slot 1\n");
}

}  // namespace
}  // namespace reliability
