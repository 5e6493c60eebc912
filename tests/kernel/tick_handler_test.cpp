// The tick handler: starting a pending task, counting slices, switching, the guards that hold a
// switch back, suspend and kill requests, and the checks on a task's stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel/clockint.h"
#include "kernel_fixture.h"
#include "machine/pc.h"

namespace {

using kernel_test::ClockintTest;
using kernel_test::logging_task;
using kernel_test::start_task;
using kernel_test::tick_until;
using kernel_test::trace;
using kernel_test::trace_others;

// Slot 0 records itself and raises ticks until the trace holds n entries.
std::vector<int> trace_all(int n) {
  trace.start(n);
  while (trace.recording()) {
    trace.record();
    pc::tick();
  }
  return trace.slots();
}

std::vector<int> repeat(std::vector<int> head, std::vector<int> cycle, int times) {
  for (int i = 0; i < times; ++i) head.insert(head.end(), cycle.begin(), cycle.end());
  return head;
}

std::uint32_t bios_ticks() { return pc::peekl(pc::kBiosDataSegment, pc::kBdaTickCount); }

TEST_F(ClockintTest, WithOnlyTheMainProgramTicksAreOnlyCounted) {
  const std::uint32_t bios_before = bios_ticks();
  for (int i = 0; i < 20; ++i) pc::tick();
  EXPECT_EQ(Timer.Ticks, 20u);
  EXPECT_EQ(bios_ticks() - bios_before, 20u);
  EXPECT_EQ(CurrTaskIndex, 0);
  EXPECT_EQ(GetTaskTimer(0), 0);
}

TEST_F(ClockintTest, ATaskOfFiveTicksAlternatesWithTheMainProgramsFour) {
  ASSERT_EQ(ActivateTask(logging_task, nullptr, 5), 1);
  const std::vector<int> five = {1, 1, 1, 1, 1}, four = {0, 0, 0, 0};
  std::vector<int> cycle = five;
  cycle.insert(cycle.end(), four.begin(), four.end());
  EXPECT_EQ(trace_all(1 + 3 * 9), repeat({0}, cycle, 3)) << kernel_test::dump_tasks();
}

TEST_F(ClockintTest, ARunningTaskThatSuspendsItselfLeavesAtTheNextTick) {
  kernel_test::after_record = [] {
    if (trace.length == 2) SuspendTask(CurrTaskIndex);
  };
  ASSERT_EQ(ActivateTask(logging_task, nullptr, 5), 1);
  EXPECT_EQ(trace_all(6), (std::vector<int>{0, 1, 0, 0, 0, 0}));
}

TEST_F(ClockintTest, APendingTaskSuspendedBeforeItsStartRunsOneTick) {
  ASSERT_EQ(ActivateTask(logging_task, nullptr, 5), 1);
  SuspendTask(1);
  EXPECT_EQ(trace_all(6), (std::vector<int>{0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(IsTaskActive(1), 1);
}

TEST_F(ClockintTest, AReadyTaskMarkedForKillingRunsItsTurnAndIsReaped) {
  ASSERT_EQ(start_task(logging_task, 1), 1);
  ASSERT_EQ(start_task(logging_task, 1), 2);
  KillTask(1);
  EXPECT_EQ(trace_others(4), (std::vector<int>{1, 2, 2, 2}));
  EXPECT_EQ(NumberOfTasks, 2);
  EXPECT_EQ(IsTaskActive(1), 0);
  EXPECT_EQ(LastTaskIndex(), 2);
  EXPECT_EQ(ActivateTask(logging_task, nullptr, 1), 1) << "the slot is free again";
}

TEST_F(ClockintTest, ATaskThatKillsItselfAloneRunsOnUntilAnotherIsEligible) {
  kernel_test::after_record = [] {
    if (trace.length == 1) KillTask(CurrTaskIndex);
  };
  ASSERT_EQ(start_task(logging_task, 3), 1);
  EXPECT_EQ(trace_others(5), (std::vector<int>{1, 1, 1, 1, 1}));
  // trace_others came back: slot 0 was resumed, and the killed task reaped on the way.
  EXPECT_EQ(NumberOfTasks, 1) << kernel_test::dump_tasks();
  EXPECT_EQ(IsTaskActive(1), 0);
}

TEST_F(ClockintTest, AllOthersSuspendedThenOneResumed) {
  ASSERT_EQ(start_task(logging_task, 1), 1);
  ASSERT_EQ(start_task(logging_task, 1), 2);
  SuspendAllTasks();
  EXPECT_EQ(trace_all(5), (std::vector<int>{0, 0, 0, 0, 0}));
  UnSuspendTask(2);
  // Slot 0's slice of 4 has 3 ticks left (5 ticks of it ran above); the resumed task gets the
  // processor when it ends.
  EXPECT_EQ(trace_all(6), (std::vector<int>{0, 0, 0, 2, 0, 0}));
}

// A slice of 0 is counted by nobody: the task keeps the processor through kill requests and is
// displaced only by the start of another task.
TEST_F(ClockintTest, ATaskWithASliceOfZeroIsDisplacedOnlyByAStart) {
  kernel_test::after_record = [] {
    if (trace.length == 3) KillTask(CurrTaskIndex);
    if (trace.length == 8 && CurrTaskIndex == 1) ActivateTask(logging_task, nullptr, 1);
  };
  ASSERT_EQ(ActivateTask(logging_task, nullptr, 0), 1);
  EXPECT_EQ(trace_all(10), (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 2, 0}));
}

// Held back: each guard in turn holds on one tick; that tick is counted and passed on, but the
// pending task starts only at the next tick on which no guard holds.
enum class Guard { Semafore, DosBusy, Disk, Video, Serial, SerialDuringVideo };

bool tick_inside = false;
bool serial_inside_video = false;

void fake_service(pc::RegisterFrame&) {
  if (!tick_inside) return;
  pc::sti();  // as a BIOS service that enables interrupts while it works
  pc::tick();
  pc::cli();
}

void fake_video(pc::RegisterFrame& regs) {
  if (serial_inside_video) {
    pc::RegisterFrame serial{};
    pc::interrupt(pc::kVectorSerial1, serial);
    return;
  }
  fake_service(regs);
}

void call_with_tick_inside(std::uint8_t vector) {
  tick_inside = true;
  pc::RegisterFrame regs{};
  pc::interrupt(vector, regs);
  tick_inside = false;
}

void held_tick(Guard guard) {
  pc::REGS regs{};
  pc::SREGS sregs{};
  switch (guard) {
    case Guard::Semafore: {
      const SemaforeHeld held;
      pc::tick();
      break;
    }
    case Guard::DosBusy:
      regs.h.ah = 0x34;
      pc::intdosx(&regs, &regs, &sregs);
      pc::pokeb(sregs.es, regs.x.bx, 1);
      pc::tick();
      pc::pokeb(sregs.es, regs.x.bx, 0);
      break;
    case Guard::Disk:
      call_with_tick_inside(pc::kVectorDisk);
      break;
    case Guard::Video:
      call_with_tick_inside(pc::kVectorVideo);
      break;
    case Guard::Serial:
      call_with_tick_inside(pc::kVectorSerial1);
      break;
    case Guard::SerialDuringVideo:
      serial_inside_video = true;
      call_with_tick_inside(pc::kVectorVideo);
      serial_inside_video = false;
      break;
  }
}

class HeldBack : public pc::test::Booted, public ::testing::WithParamInterface<Guard> {
 protected:
  void SetUp() override {
    Booted::SetUp();
    pc::setvect(pc::kVectorVideo, fake_video);
    pc::setvect(pc::kVectorDisk, fake_service);
    pc::setvect(pc::kVectorSerial1, fake_service);
    SetUpSystem();
  }
  void TearDown() override {
    RestoreSystem();
    Booted::TearDown();
  }
};

TEST_P(HeldBack, APendingStartWaitsForATickWithoutGuards) {
  ASSERT_EQ(ActivateTask(logging_task, nullptr, 5), 1);
  const std::uint32_t bios_before = bios_ticks();
  held_tick(GetParam());
  EXPECT_EQ(Timer.Ticks, 1u);
  EXPECT_EQ(bios_ticks() - bios_before, 1u) << "the held tick is passed on all the same";
  EXPECT_EQ(IsTaskActive(1), 0);
  EXPECT_EQ(CurrTaskIndex, 0);
  EXPECT_EQ(ActivateTask(logging_task, nullptr, 5), -1) << "still pending";
  pc::tick();
  EXPECT_EQ(IsTaskActive(1), 1) << kernel_test::dump_tasks();
  EXPECT_EQ(Timer.Ticks, 1u + 1u + 5u) << "the task ran its slice of 5 and gave slot 0 back";
}

std::string guard_name(const ::testing::TestParamInfo<Guard>& param) {
  const char* names[] = {"Semafore", "DosBusy", "Disk", "Video", "Serial", "SerialDuringVideo"};
  return names[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(clockint, HeldBack,
                         ::testing::Values(Guard::Semafore, Guard::DosBusy, Guard::Disk,
                                           Guard::Video, Guard::Serial,
                                           Guard::SerialDuringVideo),
                         guard_name);

// --- Stacks ---------------------------------------------------------------------------------

alignas(16) std::uint8_t caller_stack[kLocStackBytes];
std::uintptr_t seen_frame;

void report_frame_then_leave() {
  seen_frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  SuspendTask(CurrTaskIndex);
  for (;;) pc::tick();
}

TEST_F(ClockintTest, ATaskWithAnExternalStackRunsOnIt) {
  std::uint8_t* top = caller_stack + sizeof caller_stack - 8;  // not aligned: rounded down
  ASSERT_EQ(start_task(report_frame_then_leave, 1, top), 1);
  EXPECT_GT(seen_frame, reinterpret_cast<std::uintptr_t>(caller_stack));
  EXPECT_LT(seen_frame, reinterpret_cast<std::uintptr_t>(top));
  EXPECT_EQ(CurrTaskIndex, 0);
}

// A task that runs its stack down into the guard at the low end stops the program at its next
// switch, with the slot named.
std::uintptr_t stack_top;

int dig(int depth) {
  volatile char pad[64];
  pad[0] = static_cast<char>(depth);
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (stack_top - here > kLocStackBytes - 640) return pad[0];
  return dig(depth + 1) + pad[0];
}

void overflowing_task() {
  stack_top = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  dig(0);
  for (;;) pc::tick();
}

TEST(ClockintDeathTest, TaskStackOverflowStopsTheProgramNamingTheSlot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pc::boot();
        pc::set_diagnostics_quiet(true);
        SetUpSystem();
        ActivateTask(overflowing_task, nullptr, 1);
        pc::tick();
      },
      ::testing::ExitedWithCode(70), "task stack overflow in slot 1");
}

}  // namespace
