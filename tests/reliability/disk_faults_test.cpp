// Faults under the console's disk task: a full disk (a file-size limit, with SIGXFSZ ignored as
// a program that handles its write errors would), a folder it may not write in, and a file that
// vanishes while the task writes it. In each the task shows its failure and never reports
// completion, the other tasks and the main program go on, and a disk task started after the
// fault has cleared writes its whole file.
#include <gtest/gtest.h>

#include "../file_size_limit.h"
#include "../test_files.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "console/clocktst.h"
#include "kernel_run.h"
#include "machine/chips/video.h"
#include "machine/dos/dos.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

constexpr std::int16_t kDiskTaskPriority = 10;  // as the console's M command

// The text of row `row` (from 1) of the screen.
std::string screen_row(int row) {
  const std::uint8_t* cells = pc::text_memory() + (row - 1) * 160;
  std::string text;
  for (int col = 0; col < 80; ++col) text += static_cast<char>(cells[2 * col]);
  return text;
}

bool screen_shows(const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (screen_row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

using test_files::read_file;
using test_files::expected_test_file;

class DiskFault : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "clocktst-fault-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "other.txt") << "a file of someone else";
    pc::set_diagnostics_quiet(true);
    pc::boot({.clock = pc::ClockMode::RealTime});
    pc::set_dos_directory(dir_.c_str());
    clocktst::DebugPrint = 1;
    FastClock = 1;
    SetUpSystem();
    counter_ = start_and_wait(counting_task, 3);
    ASSERT_EQ(counter_, 1);
  }

  void TearDown() override {
    RestoreSystem();
    FastClock = 0;
    pc::power_off();
    fs::permissions(dir_, fs::perms::owner_all);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    EXPECT_EQ(read_file_kept_, "a file of someone else") << "the fault touched another file";
  }

  // Runs one disk task to its end (it kills itself when done); its slot, or -1.
  std::int16_t run_disk_task() {
    const std::int16_t slot = start_and_wait(clocktst::DiskTask, kDiskTaskPriority);
    if (slot < 0 || !run_until([&] { return IsTaskActive(slot) == 0; })) {
      ADD_FAILURE() << "disk task in slot " << slot << " not reaped: active " << IsTaskActive(slot)
                    << ", kill " << IsTaskToBeKilled(slot) << ", tasks " << NumberOfTasks
                    << ", ticks " << Timer.Ticks << "\n" << screen_row(2) << "\n" << screen_row(3);
      return -1;
    }
    read_file_kept_ = read_file(dir_ / "other.txt");
    return slot;
  }

  // The main program and the counting task still run.
  void expect_others_go_on() {
    const std::uint64_t before = counts[counter_];
    EXPECT_TRUE(run_until([&] { return counts[counter_] > before + 1000; }))
        << "the counting task stopped";
    EXPECT_EQ(IsTaskActive(counter_), 1);
  }

  // After the fault: a new disk task writes its whole file, and says so.
  void expect_recovery() {
    const std::int16_t slot = run_disk_task();
    ASSERT_GT(slot, 0);
    EXPECT_EQ(read_file(dir_ / "testfile.002"), expected_test_file(slot));
    EXPECT_TRUE(screen_shows("Task " + std::to_string(slot) + " completed"));
  }

  static void expect_failure_shown() {
    EXPECT_TRUE(screen_shows("DISK TASK FAILED")) << "the failure is not shown";
    EXPECT_FALSE(screen_shows("completed")) << "a failed disk task reported completion";
  }

  fs::path dir_;
  std::int16_t counter_ = -1;
  std::string read_file_kept_ = "a file of someone else";
};

TEST_F(DiskFault, AFullDiskFailsTheTaskAndLosesNothingElse) {
  constexpr rlim_t kLimitBytes = 4096;  // the whole file takes about 9 KB
  test_files::FileSizeLimit limit(kLimitBytes);
  ASSERT_TRUE(limit.set());

  const std::int16_t slot = run_disk_task();
  ASSERT_GT(slot, 0);
  expect_failure_shown();
  const std::string written = read_file(dir_ / "testfile.001");
  EXPECT_LE(written.size(), kLimitBytes);
  EXPECT_GT(written.size(), 0u);
  EXPECT_EQ(expected_test_file(slot).compare(0, written.size(), written), 0)
      << "what fitted on the disk is not what the task wrote";
  expect_others_go_on();

  limit.lift();
  expect_recovery();
}

TEST_F(DiskFault, AnUnwritableFolderFailsTheTaskAndLosesNothingElse) {
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The superuser writes in any folder: the task runs as nobody while the folder is unwritable.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(seteuid(65534), 0);
  }
  const std::int16_t slot = run_disk_task();
  if (root) {
    ASSERT_EQ(seteuid(0), 0);
  }
  ASSERT_GT(slot, 0);
  expect_failure_shown();
  EXPECT_FALSE(fs::exists(dir_ / "testfile.001"));
  expect_others_go_on();

  fs::permissions(dir_, fs::perms::owner_all);
  expect_recovery();
}

// DOS with one change: before the 200th write to a file, the file is deleted on the host, as if
// someone removed it from another window while the task writes it.
int file_writes = 0;
std::string vanishing_path;
void dos_with_vanishing_file(pc::RegisterFrame& regs) {
  if ((regs.ax >> 8) == 0x40 && regs.bx >= 5 && ++file_writes == 200) ::unlink(vanishing_path.c_str());
  pc::dos_interrupt(regs);
}

TEST_F(DiskFault, AFileThatVanishesUnderTheTaskFailsItAndLosesNothingElse) {
  vanishing_path = (dir_ / "testfile.001").string();
  pc::setvect(pc::kVectorDos, dos_with_vanishing_file);
  const std::int16_t slot = run_disk_task();
  pc::setvect(pc::kVectorDos, pc::dos_interrupt);
  ASSERT_GT(slot, 0);
  ASSERT_GE(file_writes, 200);
  expect_failure_shown();
  EXPECT_FALSE(fs::exists(dir_ / "testfile.001"));
  expect_others_go_on();
  expect_recovery();
}

}  // namespace
}  // namespace reliability
