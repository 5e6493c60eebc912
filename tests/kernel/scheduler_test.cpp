// The scheduler's circular choice, followed tick by tick: logging tasks with one-tick slices
// record which slot runs each tick while slot 0 steps aside.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/clockint.h"
#include "kernel_fixture.h"
#include "machine/pc.h"

namespace {

using kernel_test::ClockintTest;
using kernel_test::logging_task;
using kernel_test::start_task;
using kernel_test::trace_others;

struct Scenario {
  const char* name;
  int tasks;  // logging tasks in slots 1 to tasks
  std::vector<int> suspended;
  std::vector<std::pair<int, std::uint32_t>> sleeping;
  int suspends_itself_at;     // trace length at which the runner suspends itself, or -1
  std::vector<int> expected;  // the slots that run the next ticks
};

int suspend_at = -1;
void suspend_runner_once() {
  if (kernel_test::trace.length == suspend_at) {
    SuspendTask(CurrTaskIndex);
    suspend_at = -1;
  }
}

class SchedulerChoice : public ClockintTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SchedulerChoice, FollowsTheCircularOrder) {
  const Scenario& s = GetParam();
  for (int k = 1; k <= s.tasks; ++k) ASSERT_EQ(start_task(logging_task, 1), k);
  for (int k : s.suspended) SuspendTask(static_cast<std::int16_t>(k));
  for (auto [k, n] : s.sleeping) SetTaskSleep(static_cast<std::int16_t>(k), n);
  suspend_at = s.suspends_itself_at;
  kernel_test::after_record = suspend_runner_once;
  EXPECT_EQ(trace_others(static_cast<int>(s.expected.size())), s.expected)
      << kernel_test::dump_tasks();
}

std::vector<int> all_but(int tasks, std::vector<int> kept) {
  std::vector<int> out;
  for (int k = 1; k <= tasks; ++k) {
    bool keep = false;
    for (int x : kept) keep = keep || x == k;
    if (!keep) out.push_back(k);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    clockint, SchedulerChoice,
    ::testing::Values(
        // From 5 the next eligible slot up is 9; from 9 the search wraps round to 3.
        Scenario{"UpwardThenWrapping", 9, all_but(9, {3, 5, 9}), {}, -1, {3, 5, 9, 3, 5, 9}},
        // From 31 the upward search is empty: the lowest eligible slot follows.
        Scenario{"FromTheLastSlot", 31, all_but(31, {2, 31}), {}, -1, {2, 31, 2, 31}},
        // A sleep of 1 is counted down and the slot chosen in the same decision.
        Scenario{"SleepOfOne", 3, {}, {{1, 1}}, -1, {1, 2, 3, 1}},
        // A sleep of 3 passes the slot over for two decisions.
        Scenario{"SleepOfThree", 3, {}, {{1, 3}}, -1, {2, 3, 1, 2, 3, 1}},
        // Two sleeps that end apart: the countdown goes on for the longer one after the
        // shorter has ended.
        Scenario{"SleepsEndingApart", 3, {}, {{1, 1}, {2, 6}}, -1, {1, 3, 1, 3, 1, 2, 3, 1, 2}},
        // The running slot keeps the processor when nothing else is eligible, even suspended.
        Scenario{"RunnerSuspendsItself", 4, {1, 2, 3}, {}, 1, {4, 4, 4, 4}}),
    [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

TEST_F(ClockintTest, SleepCountsDownWhileSuspendedButNotInFreeSlots) {
  ASSERT_EQ(start_task(logging_task, 1), 1);
  ASSERT_EQ(start_task(logging_task, 1), 2);
  SuspendTask(1);
  SetTaskSleep(1, 7);
  SetTaskSleep(10, 3);  // a free slot's leftover count
  // Five decisions: slot 0's own, one at each of the first three ticks of slot 2, and the one
  // at its fourth that hands the processor back to slot 0.
  EXPECT_EQ(trace_others(4), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(GetTaskSleepTimer(1), 2);
  EXPECT_EQ(GetTaskSleepTimer(10), 3);
}

TEST_F(ClockintTest, SlotZeroAloneKeepsTheProcessor) {
  ASSERT_EQ(start_task(logging_task, 1), 1);
  ASSERT_EQ(start_task(logging_task, 1), 2);
  SuspendTask(1);
  SetTaskSleep(2, 1000);
  for (int i = 0; i < 12; ++i) {
    pc::tick();
    ASSERT_EQ(CurrTaskIndex, 0) << "tick " << i << "\n" << kernel_test::dump_tasks();
  }
}

}  // namespace
