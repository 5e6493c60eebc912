// The task table and the task control operations: registration, the lowest free slot, the
// highest occupied slot, refusals, the request counters and the queries.
#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/clockint.h"
#include "kernel/clockint_private.h"
#include "kernel_fixture.h"
#include "machine/pc.h"

namespace {

using kernel_test::ClockintTest;
using kernel_test::logging_task;
using kernel_test::start_task;
using kernel_test::tick_until;

void idle_task() {
  for (;;) pc::tick();
}

// Started tasks that yield at once: each raises ticks with a one-tick slice.
void start_idle_tasks(int n) {
  for (int i = 0; i < n; ++i) ASSERT_GT(start_task(idle_task, 1), 0);
}

// A booted machine without the kernel installed.
class clockint : public pc::test::Booted {};

TEST_F(clockint, SetInitialTaskRegistersTheMainProgramAsSlotZero) {
  CurrTaskIndex = 7;
  EXPECT_EQ(SetInitialTask(), 0);
  EXPECT_EQ(CurrTaskIndex, 0);
  EXPECT_EQ(NumberOfTasks, 1);
  EXPECT_EQ(IsTaskActive(0), 1);
  EXPECT_EQ(GetTaskTimer(0), 0);
  EXPECT_EQ(IsTaskSuspended(0), 0);
  EXPECT_EQ(IsTaskToBeKilled(0), 0);
  EXPECT_EQ(LastTaskIndex(), 0);
  // A second registration clears slot 0 again but adds to the count rather than setting it.
  SuspendTask(0);
  EXPECT_EQ(SetInitialTask(), 0);
  EXPECT_EQ(IsTaskSuspended(0), 0);
  EXPECT_EQ(NumberOfTasks, 2);
}

TEST_F(clockint, InitializeTaskQueueFreesEverySlotAndKeepsCurrTaskIndex) {
  SetInitialTask();
  CurrTaskIndex = 3;
  InitializeTaskQueue();
  EXPECT_EQ(NumberOfTasks, 0);
  EXPECT_EQ(CurrTaskIndex, 3);
  EXPECT_EQ(IsTaskActive(0), 0);
  EXPECT_EQ(LastTaskIndex(), 0);
}

TEST_F(ClockintTest, ActivateTaskTakesTheLowestFreeSlotAndRefusesASecondPendingOne) {
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 5), 1);
  EXPECT_EQ(NumberOfTasks, 2);
  EXPECT_EQ(IsTaskActive(1), 0) << "a pending task has not run yet";
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 5), -1) << "an activation is still pending";
  EXPECT_EQ(NumberOfTasks, 2);
  ASSERT_TRUE(tick_until([] { return IsTaskActive(1) == 1; }));
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 5), 2);
}

TEST_F(ClockintTest, ATaskWithoutAnEntryFunctionIsRefused) {
  EXPECT_EQ(ActivateTask(nullptr, nullptr, 5), -1);
  EXPECT_EQ(NumberOfTasks, 1);
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 5), 1) << "nothing was left pending";
}

TEST_F(ClockintTest, AFullTableRefusesActivation) {
  start_idle_tasks(kMaxTasks - 1);
  EXPECT_EQ(NumberOfTasks, kMaxTasks);
  EXPECT_EQ(LastTaskIndex(), kMaxTasks - 1);
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 1), -1);
  EXPECT_EQ(NumberOfTasks, kMaxTasks) << kernel_test::dump_tasks();
}

TEST_F(ClockintTest, AFreedSlotBelowTheHighestIsReusedFirst) {
  start_idle_tasks(2);
  KillTask(1);
  ASSERT_TRUE(tick_until([] { return NumberOfTasks == 2; })) << kernel_test::dump_tasks();
  EXPECT_EQ(LastTaskIndex(), 2);
  // The reaped record keeps its contents until the slot is registered again.
  EXPECT_EQ(IsTaskActive(1), 0);
  EXPECT_EQ(IsTaskToBeKilled(1), 1);
  EXPECT_EQ(GetTaskTimer(1), 0);
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 1), 1);
  EXPECT_EQ(IsTaskToBeKilled(1), 0) << "registration clears the record";
}

// Operations on one slot ignore out-of-range slots; queries answer -1 for them.
TEST_F(ClockintTest, SlotRangesOfTheControlOperations) {
  struct Case {
    std::int16_t slot;
    bool accepted;  // by SuspendTask, SetTaskSleep and the queries
    bool killable;
  };
  const Case cases[] = {{-1, false, false}, {0, true, false},  {1, true, true},
                        {31, true, true},   {32, false, false}, {INT16_MIN, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    KillTask(c.slot);
    SuspendTask(c.slot);
    SetTaskSleep(c.slot, 9);
    if (c.accepted) {
      EXPECT_EQ(IsTaskToBeKilled(c.slot), c.killable ? 1 : 0);
      EXPECT_EQ(IsTaskSuspended(c.slot), 1);
      EXPECT_EQ(GetTaskSleepTimer(c.slot), 9);
      UnSuspendTask(c.slot);
      EXPECT_EQ(IsTaskSuspended(c.slot), 0);
    } else {
      EXPECT_EQ(IsTaskToBeKilled(c.slot), -1);
      EXPECT_EQ(IsTaskSuspended(c.slot), -1);
      EXPECT_EQ(IsTaskActive(c.slot), -1);
      EXPECT_EQ(GetTaskTimer(c.slot), -1);
      EXPECT_EQ(static_cast<std::uint32_t>(GetTaskSleepTimer(c.slot)), 0xFFFFFFFFu);
    }
  }
  // A never-used slot answers zeros.
  EXPECT_EQ(IsTaskActive(20), 0);
  EXPECT_EQ(GetTaskTimer(20), 0);
}

TEST_F(ClockintTest, SuspensionsNestAndNeverGoBelowZero) {
  SuspendTask(5);
  SuspendTask(5);
  UnSuspendTask(5);
  EXPECT_EQ(IsTaskSuspended(5), 1);
  UnSuspendTask(5);
  UnSuspendTask(5);
  EXPECT_EQ(IsTaskSuspended(5), 0);
  KillTask(5);
  KillTask(5);
  EXPECT_EQ(IsTaskToBeKilled(5), 2) << "kill requests are counted";
}

TEST_F(ClockintTest, SuspendAllAndUnSuspendAllAreCounterparts) {
  start_idle_tasks(3);
  SuspendTask(2);  // slot 2 starts at 1, slots 1 and 3 at 0
  SuspendAllTasks();
  EXPECT_EQ(IsTaskSuspended(0), 0) << "slot 0 is left alone";
  EXPECT_EQ(IsTaskSuspended(1), 1);
  EXPECT_EQ(IsTaskSuspended(2), 2);
  EXPECT_EQ(IsTaskSuspended(7), 0) << "free slots are left alone";
  UnSuspendTask(3);                           // resumed on its own meanwhile
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 1), 4);  // activated meanwhile
  UnSuspendAllTasks();
  EXPECT_EQ(IsTaskSuspended(1), 0);
  EXPECT_EQ(IsTaskSuspended(2), 1);
  EXPECT_EQ(IsTaskSuspended(3), 0);
  EXPECT_EQ(IsTaskSuspended(4), 0);
}

TEST_F(ClockintTest, QueriesOfAPendingAStartedAndAReapedTask) {
  ASSERT_EQ(ActivateTask(logging_task, nullptr, 3), 1);
  EXPECT_EQ(IsTaskActive(1), 0);
  pc::tick();
  EXPECT_EQ(IsTaskActive(1), 1);
  KillTask(1);
  ASSERT_TRUE(tick_until([] { return NumberOfTasks == 1; }));
  EXPECT_EQ(IsTaskActive(1), 0);
  EXPECT_EQ(IsTaskToBeKilled(1), 1);
}

// The slice is the priority copied bit for bit into the unsigned TaskTimer, which GetTaskTimer
// shows as a signed value.
TEST_F(ClockintTest, ANegativePriorityGivesALongSlice) {
  static std::int16_t seen[2];
  ASSERT_EQ(ActivateTask(+[] {
              seen[0] = GetTaskTimer(CurrTaskIndex);
              pc::tick();
              seen[1] = GetTaskTimer(CurrTaskIndex);
              SuspendTask(CurrTaskIndex);  // ends the slice at the next tick
              for (;;) pc::tick();
            },
            nullptr, -3),
            1);
  pc::tick();
  EXPECT_EQ(seen[0], -3);  // 65533 ticks left
  EXPECT_EQ(seen[1], -4);  // one counted
}

}  // namespace

// --- Two callers at once ------------------------------------------------------------------------
//
// The kernel's seam between a control operation's check and its change raises ticks there, as
// a preemption at that point would: a second task runs its own operation in the window. Each
// operation is one masked step, so the ticks wait until it is done and the second caller sees
// the result of the first.

std::int16_t (*second_call)() = nullptr;  // what the second task does once, when asked
std::int16_t second_result = -2;
bool second_called = false;

void second_caller() {
  for (;;) {
    if (second_call != nullptr && !second_called) {
      second_called = true;
      second_result = second_call();
    }
    pc::tick();
  }
}

class TwoCallers : public ClockintTest {
 protected:
  void SetUp() override {
    ClockintTest::SetUp();
    second_call = nullptr;
    second_called = false;
    second_result = -2;
    ASSERT_EQ(start_task(second_caller, 1), 1);
  }
  void TearDown() override {
    clockint_private::between_check_and_change = nullptr;
    ClockintTest::TearDown();
  }
  // Runs `first` with ticks in its window while the second task waits to call `second`.
  template <typename First>
  void at_once(First first, std::int16_t (*second)()) {
    clockint_private::between_check_and_change = [] {
      static bool once = false;
      if (once) return;
      once = true;
      for (int i = 0; i < 50 && !second_called; ++i) pc::tick();
    };
    second_call = second;
    first();
    clockint_private::between_check_and_change = nullptr;
    tick_until([] { return second_called; });
  }
};

TEST_F(TwoCallers, TwoActivationsNeverTakeOneSlot) {
  std::int16_t first = -2;
  at_once([&] { first = ActivateTask(idle_task, nullptr, 1); },
          [] { return ActivateTask(idle_task, nullptr, 1); });
  ASSERT_TRUE(second_called);
  EXPECT_EQ(first, 2);
  EXPECT_NE(second_result, first) << "both starts took one slot";
  tick_until([] { return IsTaskActive(2) == 1 && (IsTaskActive(3) != 0 || second_result == -1); });
  int occupied = 0;
  for (std::int16_t k = 0; k < kMaxTasks; ++k) occupied += IsTaskActive(k) == 1;
  EXPECT_EQ(NumberOfTasks, occupied) << kernel_test::dump_tasks();
}

TEST_F(TwoCallers, TwoResumesOfTwoSuspensionsResumeTheTask) {
  SuspendTask(5);
  SuspendTask(5);
  at_once([] { UnSuspendTask(5); }, [] {
    UnSuspendTask(5);
    return std::int16_t{0};
  });
  ASSERT_TRUE(second_called);
  EXPECT_EQ(IsTaskSuspended(5), 0) << "no resume is lost";
  at_once([] { UnSuspendAllTasks(); }, [] {
    UnSuspendTask(1);
    return std::int16_t{0};
  });
  EXPECT_EQ(IsTaskSuspended(1), 0) << "never below zero";
}

// A start still pending when the kernel is removed does not outlive the table it was made in.
TEST_F(ClockintTest, APendingStartDoesNotSurviveANewTable) {
  ASSERT_EQ(ActivateTask(idle_task, nullptr, 1), 1);  // pending: no tick has come
  RestoreSystem();
  InitializeTaskQueue();
  SetUpSystem();
  EXPECT_EQ(NumberOfTasks, 1);
  EXPECT_EQ(ActivateTask(idle_task, nullptr, 1), 1) << kernel_test::dump_tasks();
  EXPECT_TRUE(tick_until([] { return IsTaskActive(1) == 1; }));
}
