// Every test starts with the kernel as a fresh process has it: the test programs run all their
// tests in one process (shuffled and repeated, too), and the kernel's state is global. The task
// table is emptied (a pending start with it), the polled variables and the timebase are cleared.
// A kernel a test left installed is removed after it (on a machine booted for that, if the test
// powered it off): SetUpSystem does nothing while the kernel counts as installed. The machine is
// booted by each test itself.
#include <gtest/gtest.h>

#include "kernel/clockint.h"
#include "machine/pc.h"

namespace {

class FreshKernel : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    InitializeTaskQueue();
    CurrTaskIndex = 0;
    Semafore = 0;
    FastClock = 0;
    InitializeCounters();
    Timer.Seconds = 0;
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    pc::set_diagnostics_quiet(true);
    if (!pc::powered_on()) pc::boot();
    RestoreSystem();
    pc::power_off();
  }
};

const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshKernel);
  return true;
}();

}  // namespace
