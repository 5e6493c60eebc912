// Outside signals: another process (or a stray timer) may send the machine's own host signals,
// SIGALRM and SIGUSR1, as fast as it can. The machine counts and ignores them, and however fast
// they come its handlers never nest more than a few deep on a task stack: the console's tasks
// run on, and the disk task writes its exact file.
#include <gtest/gtest.h>

#include "../test_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "console/clocktst.h"
#include "kernel_run.h"
#include "machine/dos/dos.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

constexpr int kWalkers = 30;
constexpr long kSignalsEach = 1'000'000;

TEST(SignalFlood, AMillionOutsideSignalsOfEachKindChangeNothing) {
  std::string pattern = (fs::temp_directory_path() / "clocktst-flood-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  pc::set_diagnostics_quiet(true);
  pc::boot({.clock = pc::ClockMode::RealTime});
  pc::set_dos_directory(dir.c_str());
  clocktst::DebugPrint = 1;
  clocktst::LifeCount = -1;  // the walkers walk for the whole test
  FastClock = 1;
  SetUpSystem();
  for (int k = 0; k < kWalkers; ++k) ASSERT_GT(start_and_wait(clocktst::SimpleTask, 5), 0);
  const std::uint32_t ticks_before = Timer.Ticks;

  // kill() to the process is what another process's kill is: SI_USER, not the machine's timer
  // and not its own wake-up. The sender keeps both signals blocked, so the CPU thread gets them.
  std::atomic<bool> flood_done{false};
  std::thread flood([&] {
    pc::block_machine_signals();
    for (long i = 0; i < kSignalsEach; ++i) {
      kill(getpid(), SIGALRM);
      kill(getpid(), SIGUSR1);
    }
    flood_done.store(true);
  });
  const std::int16_t disk = start_and_wait(clocktst::DiskTask, 10);
  EXPECT_EQ(disk, kWalkers + 1);
  const bool ended = run_until([&] { return flood_done.load() && IsTaskActive(disk) == 0; }, 600);
  flood.join();
  EXPECT_TRUE(ended) << "the disk task did not end";

  EXPECT_EQ(test_files::read_file(dir / "testfile.001"), test_files::expected_test_file(disk));
  EXPECT_GT(pc::outside_signals_ignored(), 0u);
  EXPECT_GT(Timer.Ticks - ticks_before, 10u) << "the machine's own timer still ticks";
  EXPECT_EQ(NumberOfTasks, kWalkers + 1);
  for (std::int16_t k = 1; k <= kWalkers; ++k) EXPECT_EQ(IsTaskActive(k), 1) << "walker " << k;
  RestoreSystem();
  FastClock = 0;
  pc::power_off();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace reliability
