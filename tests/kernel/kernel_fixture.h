// Shared pieces of the kernel tests: a machine in manual mode with the kernel installed, a trace
// of which slot ran each tick, and a dump of the task table for failure messages.
//
// A test body is slot 0. Task functions log what they see and raise the next tick themselves with
// pc::tick(), so that a schedule can be followed tick by tick; a pc::tick() raised by the test
// body returns when slot 0 gets the processor back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/clockint.h"
#include "machine/pc.h"
#include "tests/booted.h"

namespace kernel_test {

// The slots that ran the ticks, in order: each logging task records CurrTaskIndex before it
// raises a tick. Fixed storage: task code does not touch the heap.
struct Trace {
  static constexpr int kCapacity = 256;
  std::array<std::int16_t, kCapacity> slot{};
  int length = 0;
  int wanted = 0;  // recording stops at this length

  bool recording() const { return length < wanted; }
  void record() {
    if (recording()) slot[length++] = CurrTaskIndex;
  }
  void start(int n) {
    length = 0;
    wanted = n;
  }
  std::vector<int> slots() const { return {slot.begin(), slot.begin() + length}; }
};

inline Trace trace;

// A task that records the running slot and raises the next tick, for ever. Once the trace is
// full it resumes slot 0 (in case slot 0 suspended itself to let the others run, see
// trace_others), and goes on raising ticks until slot 0 has the processor again.
inline bool main_resumed = false;
inline void (*after_record)() = nullptr;  // a scenario's own step, run by the logging task
inline void logging_task() {
  for (;;) {
    trace.record();
    if (after_record != nullptr) after_record();
    if (!trace.recording() && !main_resumed) {
      main_resumed = true;
      UnSuspendTask(0);
    }
    pc::tick();
  }
}

// Slot 0 steps aside: it suspends itself and raises ticks until the logging tasks have filled
// the trace with n entries and resumed it. Bounded, so that a fault fails instead of hanging.
inline std::vector<int> trace_others(int n) {
  trace.start(n);
  main_resumed = false;
  SuspendTask(0);
  for (int i = 0; i < 100000 && !main_resumed; ++i) pc::tick();
  if (!main_resumed) UnSuspendTask(0);
  return trace.slots();
}

// Activates a task and raises ticks until it has been started (its own slice may then run and
// the processor comes back to slot 0).
inline std::int16_t start_task(TaskFunc task, std::int16_t priority, void* ext_stack = nullptr) {
  const std::int16_t slot = ActivateTask(task, ext_stack, priority);
  if (slot < 0) return slot;
  while (IsTaskActive(slot) == 0) pc::tick();
  return slot;
}

// Raises ticks from slot 0 until a condition holds (bounded, so that a fault fails the test
// instead of hanging it).
template <typename Condition>
bool tick_until(Condition done, int max_ticks = 10000) {
  for (int i = 0; i < max_ticks; ++i) {
    if (done()) return true;
    pc::tick();
  }
  return done();
}

// The task table as the query operations show it, for failure messages.
inline std::string dump_tasks() {
  std::string out = "CurrTaskIndex " + std::to_string(CurrTaskIndex) + ", NumberOfTasks " +
                    std::to_string(NumberOfTasks) + ", Semafore " + std::to_string(Semafore) +
                    ", Ticks " + std::to_string(Timer.Ticks) + "\n";
  for (std::int16_t k = 0; k <= LastTaskIndex(); ++k) {
    out += "  slot " + std::to_string(k) + ": active " + std::to_string(IsTaskActive(k)) +
           " timer " + std::to_string(GetTaskTimer(k)) + " suspended " +
           std::to_string(IsTaskSuspended(k)) + " kill " + std::to_string(IsTaskToBeKilled(k)) +
           " sleep " + std::to_string(GetTaskSleepTimer(k)) + "\n";
  }
  return out;
}

// Manual clock, the kernel installed in normal or fast-clock mode, removed again at the end.
class ClockintTest : public pc::test::Booted {
 protected:
  void SetUp() override {
    trace = Trace{};  // the scenario state of an earlier test in this process
    after_record = nullptr;
    main_resumed = false;
    Booted::SetUp();
    FastClock = fast_clock();
    SetUpSystem();
  }
  void TearDown() override {
    RestoreSystem();
    Booted::TearDown();
  }
  virtual std::int16_t fast_clock() const { return 0; }
};

class ClockintFastClock : public ClockintTest {
 protected:
  std::int16_t fast_clock() const override { return 1; }
};

}  // namespace kernel_test
