// Installing and removing the kernel a hundred times in one process: each removal leaves every
// vector and the timer exactly as before, except a vector that another program hooked after the
// kernel, which keeps that program's handler; and a machine powered off after the kernel leaves
// no host timer, no pending machine signal and no handler of its own behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>

#include "kernel_run.h"

namespace reliability {
namespace {

constexpr int kCycles = 100;

// Another program that hooks a vector after the kernel, as a resident program would: it chains
// to the handler it found there.
std::array<pc::Isr, 256> chained{};
int foreign_calls = 0;
void foreign_handler(pc::RegisterFrame& frame) {
  ++foreign_calls;
  for (int v : kKernelVectors) {
    if (pc::getvect(v) == foreign_handler && chained[static_cast<std::size_t>(v)] != nullptr) {
      pc::call_isr(chained[static_cast<std::size_t>(v)], frame);
      return;
    }
  }
}

// POSIX timers of this process, as the kernel lists them; -1 when it does not.
int host_timers() {
  std::ifstream in("/proc/self/timers");
  if (!in) return -1;
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind("ID:", 0) == 0;
  return n;
}

bool machine_signal_pending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, pc::timer_signal()) || sigismember(&pending, pc::keyboard_signal());
}

bool default_action(int signal) {
  struct sigaction action{};
  sigaction(signal, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

TEST(InstallRemove, AHundredCyclesLeaveVectorsAndTimerExactAndAForeignHookAlone) {
  pc::set_diagnostics_quiet(true);
  pc::boot({.clock = pc::ClockMode::RealTime});
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // Every fourth cycle in normal mode (18.2 ticks a second), the others in fast-clock mode.
    FastClock = static_cast<std::int16_t>(cycle % 4 != 0);
    InitializeTaskQueue();  // the table of the last cycle is discarded, as an application would
    const auto before = all_vectors();
    SetUpSystem();
    ASSERT_EQ(pc::pit_divisor(), FastClock != 0 ? 1191u : 65536u);
    if (FastClock != 0) {  // tasks run, are killed and reaped before the removal
      const std::int16_t a = start_and_wait(counting_task, 2);
      const std::int16_t b = start_and_wait(counting_task, 3);
      ASSERT_EQ(a, 1);
      ASSERT_EQ(b, 2);
      ASSERT_TRUE(kill_and_wait(a));
      ASSERT_TRUE(kill_and_wait(b));
      ASSERT_EQ(NumberOfTasks, 1);
    }

    // Another program hooks one of the kernel's vectors, a different one each cycle.
    const int hooked = kKernelVectors[static_cast<std::size_t>(cycle) % kKernelVectors.size()];
    chained[static_cast<std::size_t>(hooked)] = pc::getvect(hooked);
    pc::setvect(hooked, foreign_handler);

    RestoreSystem();
    const auto after = all_vectors();
    for (int v = 0; v < 256; ++v) {
      const auto i = static_cast<std::size_t>(v);
      if (v == hooked) {
        EXPECT_EQ(after[i], foreign_handler) << "vector " << v << " was hooked by another program";
      } else {
        EXPECT_EQ(after[i], before[i]) << "vector " << v;
      }
    }
    EXPECT_EQ(pc::pit_divisor(), 65536u) << "standard rate after removal";

    // The other program unhooks; then no tick reaches the kernel any more.
    pc::setvect(hooked, before[static_cast<std::size_t>(hooked)]);
    chained[static_cast<std::size_t>(hooked)] = nullptr;
    const std::uint32_t ticks = Timer.Ticks;
    for (int i = 0; i < 3; ++i) pc::tick();
    EXPECT_EQ(Timer.Ticks, ticks) << "the kernel still counts ticks after removal";
  }
  FastClock = 0;
  pc::power_off();
}

TEST(InstallRemove, AHundredPowerCyclesLeaveNoHostTimerPendingSignalOrHandler) {
  pc::set_diagnostics_quiet(true);
  const int timers_before = host_timers();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    pc::boot({.clock = pc::ClockMode::RealTime});
    FastClock = 1;
    InitializeTaskQueue();
    SetUpSystem();
    ASSERT_EQ(start_and_wait(counting_task, 1), 1);
    ASSERT_TRUE(run_until([] { return Timer.Ticks >= 5 && counts[1] > 0; }));
    RestoreSystem();
    pc::power_off();
    if (timers_before >= 0) {
      EXPECT_EQ(host_timers(), timers_before) << "a host timer left behind";
    }
    EXPECT_FALSE(machine_signal_pending());
    EXPECT_TRUE(default_action(pc::timer_signal()));
    EXPECT_TRUE(default_action(pc::keyboard_signal()));
  }
  FastClock = 0;
}

}  // namespace
}  // namespace reliability
