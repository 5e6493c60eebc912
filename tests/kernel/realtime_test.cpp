// Real time: the host timer drives the fast clock, and tasks that never call anything (bare
// counter loops) are preempted and all make progress.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kernel/clockint.h"
#include "machine/pc.h"
#include "tests/booted.h"

namespace {

constexpr int kMaxCounters = kMaxTasks;
volatile std::uint64_t counter[kMaxCounters];

// One counter loop per slot; the slot is fixed at the start, before any preemption matters.
void count_forever() {
  const std::int16_t slot = CurrTaskIndex;
  for (;;) counter[slot] = counter[slot] + 1;
}

// A task that ends by returning from its entry function.
volatile int returned_once = 0;
void return_at_once() { returned_once = 1; }

class ClockintRealTime : public pc::test::BootedRealTime {
 protected:
  void SetUp() override {
    for (auto& c : counter) c = 0;
    BootedRealTime::SetUp();
    FastClock = 1;
    SetUpSystem();
  }
  void TearDown() override {
    RestoreSystem();
    BootedRealTime::TearDown();
  }

  // Slot 0 counts too, until every counter in use has moved past `threshold` or the host's
  // deadline has passed (so that a fault fails the test instead of hanging it).
  template <typename Done>
  bool run_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      counter[0] = counter[0] + 1;
      if ((counter[0] & 0xFFFF) == 0 && std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
  }

  void start_counters(int n, std::int16_t priority) {
    for (int i = 0; i < n; ++i) {
      std::int16_t slot = -1;
      ASSERT_TRUE(run_until([&] {
        slot = ActivateTask(count_forever, nullptr, priority);
        return slot >= 0;
      }));
      ASSERT_EQ(slot, i + 1);
    }
  }

  static bool all_counted(int tasks, std::uint64_t threshold) {
    for (int k = 0; k <= tasks; ++k) {
      if (counter[k] < threshold) return false;
    }
    return true;
  }
};

TEST_F(ClockintRealTime, BareLoopsArePreemptedAndAllProgress) {
  start_counters(3, 5);
  // Long enough for the BIOS clock to have been fed a few times at the standard rate.
  ASSERT_TRUE(run_until([] { return all_counted(3, 100000) && Timer.DOSTicks >= 3; }));
  EXPECT_GE(Timer.Ticks, 3u * 55u);
}

TEST_F(ClockintRealTime, AFullTableOfBareLoopsAllProgress) {
  start_counters(kMaxTasks - 1, 1);
  EXPECT_EQ(NumberOfTasks, kMaxTasks);
  ASSERT_TRUE(run_until([] { return all_counted(kMaxTasks - 1, 10000); }));
}

TEST_F(ClockintRealTime, AnEntryFunctionThatReturnsIsReapedLikeAKilledTask) {
  start_counters(1, 2);
  std::int16_t slot = -1;
  ASSERT_TRUE(run_until([&] {
    slot = ActivateTask(return_at_once, nullptr, 2);
    return slot >= 0;
  }));
  ASSERT_EQ(slot, 2);
  ASSERT_TRUE(run_until([] { return returned_once == 1 && NumberOfTasks == 2; }));
  EXPECT_EQ(IsTaskActive(2), 0);
  EXPECT_EQ(IsTaskToBeKilled(2), 1);
  const std::uint64_t before = counter[1];
  ASSERT_TRUE(run_until([&] { return counter[1] > before + 100000; })) << "the others go on";
}

TEST_F(ClockintRealTime, SemaforeHoldsOffSwitchingButNotCounting) {
  start_counters(2, 1);
  ASSERT_TRUE(run_until([] { return all_counted(2, 1000); }));
  std::uint64_t c1 = 0, c2 = 0;
  {
    const SemaforeHeld held;
    const std::uint32_t ticks = Timer.Ticks;
    c1 = counter[1];
    c2 = counter[2];
    ASSERT_TRUE(run_until([&] { return Timer.Ticks > ticks + 50; }));
    EXPECT_EQ(counter[1], c1);
    EXPECT_EQ(counter[2], c2);
  }
  ASSERT_TRUE(run_until([&] { return counter[1] > c1 && counter[2] > c2; }));
}

// The polling loops an application writes, with nothing in them but the poll and a count of the
// turns: each would spin for ever if the compiler kept the polled state in a register (as
// link-time optimisation of plain accesses did). A watchdog thread ends the program if one does
// not see its change.
volatile std::uint64_t turns = 0;
volatile std::uint64_t task_polls = 0;  // the task's turns before it saw its kill request
volatile int saw_kill = 0;
void wait_to_be_killed() {
  while (IsTaskToBeKilled(CurrTaskIndex) == 0) task_polls = task_polls + 1;
  saw_kill = 1;
  for (;;) turns = turns + 1;
}

TEST_F(ClockintRealTime, PollingLoopsSeeWhatTheTickHandlerChanges) {
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    pc::block_machine_signals();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done.load()) return;
    std::fputs("a polling loop never saw its change\n", stderr);
    std::_Exit(1);
  });
  const std::uint32_t ticks = Timer.Ticks;
  while (Timer.Ticks == ticks) turns = turns + 1;
  const std::int16_t slot = ActivateTask(wait_to_be_killed, nullptr, 2);
  ASSERT_EQ(slot, 1);
  while (IsTaskActive(slot) == 0) turns = turns + 1;
  // The task is off the processor while slot 0 runs, so its count holds still until the request.
  // The slice of a task with a kill request ends at the next tick, which may come the moment the
  // task is resumed, before it polls again: then it is reaped without having seen the request.
  // What it must not do is poll on past the request: it may finish the turn it was interrupted
  // in, one more count, and its next poll sees the request.
  const std::uint64_t polls_before = task_polls;
  KillTask(slot);
  while (saw_kill == 0 && NumberOfTasks != 1) turns = turns + 1;
  while (NumberOfTasks != 1) turns = turns + 1;
  EXPECT_TRUE(saw_kill == 1 || task_polls <= polls_before + 1)
      << "the task polled " << task_polls - polls_before << " times past its kill request";
  EXPECT_EQ(IsTaskActive(slot), 0);
  done.store(true);
  watchdog.join();
}

}  // namespace
