// Preemption by the host timer: two stacks whose code never calls anything (volatile counter
// loops) are switched by a timer handler of the test's own, as the kernel's tick handler does,
// and both make progress. The test body itself is the third stack and gets the processor back
// at the end.
#include <pthread.h>

#include <array>
#include <csignal>

#include "machine_fixture.h"

namespace pc {
namespace {

constexpr std::size_t kStackBytes = 256 * 1024;  // a host signal frame and sanitizer frames fit
constexpr int kMain = 0;
constexpr int kSpinners = 2;
constexpr int kSlicesEach = 40;

alignas(16) std::array<std::array<std::uint8_t, kStackBytes>, kSpinners> stacks;

// Everything the handler uses lives in statics: it must survive the change of stacks.
struct Scheduler {
  std::array<std::uintptr_t, 1 + kSpinners> sp{};
  std::array<StackArea, 1 + kSpinners> area{};
  std::array<bool, 1 + kSpinners> started{};
  std::array<int, 1 + kSpinners> slices{};
  std::array<int, 1 + kSpinners> slices_with_progress{};
  std::array<std::uint64_t, 1 + kSpinners> count_at_switch{};
  int current = kMain;
  bool done = false;
};
Scheduler s;
volatile std::uint64_t counters[1 + kSpinners];
volatile bool main_may_stop = false;

void spinner_1() {
  sti();
  for (;;) counters[1] = counters[1] + 1;
}

void spinner_2() {
  sti();
  for (;;) counters[2] = counters[2] + 1;
}

int choose_next() {
  if (s.done) return s.current;
  if (s.slices[1] >= kSlicesEach && s.slices[2] >= kSlicesEach) {
    s.done = true;
    return kMain;
  }
  return s.current == 1 ? 2 : 1;
}

void switch_to(int next) {
  const int previous = s.current;
  if (previous != kMain) {
    const std::uint64_t now = counters[previous];
    if (now != s.count_at_switch[previous]) ++s.slices_with_progress[previous];
    s.count_at_switch[previous] = now;
  }
  ++s.slices[next];
  s.current = next;
  if (!s.started[next]) {
    s.started[next] = true;
    auto& stack = stacks[static_cast<std::size_t>(next - 1)];
    const auto top =
        (reinterpret_cast<std::uintptr_t>(stack.data()) + kStackBytes) & ~std::uintptr_t{15};
    start_on_stack(&s.sp[previous], top, s.area[next], next == 1 ? spinner_1 : spinner_2);
  } else {
    switch_stack(&s.sp[previous], s.sp[next], s.area[next]);
  }
}

void switching_tick(RegisterFrame&) {
  outportb(kPicCommandPort, kPicEndOfInterrupt);
  const int next = choose_next();
  if (next == s.current) return;
  cli();
  switch_to(next);
  if (s.current == kMain) main_may_stop = true;
}

enum class MainWaits { Spinning, Halting };

void run_two_spinners(MainWaits how) {
  s = Scheduler{};
  for (auto& c : counters) c = 0;
  main_may_stop = false;
  s.area[kMain] = cpu_thread_stack();
  s.started[kMain] = true;  // the test body runs already
  for (int i = 0; i < kSpinners; ++i) {
    s.area[1 + i] = {stacks[static_cast<std::size_t>(i)].data(), kStackBytes};
  }

  set_diagnostics_quiet(true);
  boot({.clock = ClockMode::RealTime});
  setvect(kVectorTimer, switching_tick);
  outportb(kPitControlPort, 0x36);  // about 1000 ticks a second
  outportb(kPitChannel0Port, 1191 & 0xFF);
  outportb(kPitChannel0Port, 1191 >> 8);

  // A tick takes the processor from here, and the last one gives it back.
  if (how == MainWaits::Spinning) {
    while (!main_may_stop) {
    }
  } else {
    while (!main_may_stop) halt();  // switched away from inside the host's sigsuspend
  }
  cli();
  power_off();

  for (int task = 1; task <= kSpinners; ++task) {
    EXPECT_GE(s.slices[task], kSlicesEach) << "task " << task;
    EXPECT_GE(s.slices_with_progress[task], kSlicesEach / 2) << "task " << task;
    EXPECT_GT(counters[task], 0u) << "task " << task;
  }
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, timer_signal()));  // no task left the timer blocked
  for (int i = 0; i < kSpinners; ++i) forget_stack(s.area[1 + i]);
}

TEST(Preemption, TimerSwitchesTwoStacksThatNeverCallAnything) {
  run_two_spinners(MainWaits::Spinning);
}

TEST(Preemption, TaskSwitchedAwayWhileHaltedComesBackAndHaltsAgain) {
  run_two_spinners(MainWaits::Halting);
}

}  // namespace
}  // namespace pc
