// The disk-writing task (M): the test file's exact bytes, its numbering, its screen echo, and
// what a failed open or a failed write does.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "console_run.h"

namespace {

using console_e2e::ConsoleRun;
using console_e2e::expected_test_file;

TEST(console, first_disk_task_writes_testfile_001_of_6932_bytes) {
  ConsoleRun console;
  // A longer file from an earlier run is truncated, not appended to.
  std::ofstream(console.path("testfile.001")) << std::string(9000, 'x');

  const auto result = console.run("M{wait 3000}Q", {"1"});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(" Bye .. "), std::string::npos) << result.out;
  const std::string written = console.file("testfile.001");
  EXPECT_EQ(written.size(), 6932u);
  EXPECT_EQ(written, expected_test_file(1));
}

TEST(console, disk_task_echoes_its_lines_and_trailer) {
  ConsoleRun console;
  const auto result = console.run("M{until Task 1 completed}{snap m.txt}Q", {"1"});
  ASSERT_EQ(result.status, 0) << result.err;

  const auto snap = console.snap("m.txt");
  // The first disk task writes in 4Eh; the pieces keep their line feed, shown as its glyph.
  EXPECT_EQ(snap.text(20, 3, 19), "◙ Task 1 completed ");
  EXPECT_EQ(snap.attr(20, 3), 0x4E);
  // Line n lands at row (n - 1) % 24 + 1, column (n - 1) % 80 + 1: 1000 at column 40, row 16.
  EXPECT_EQ(snap.text(40, 16, 7), "◙ 1000 ");
  EXPECT_EQ(snap.attr(43, 16), 0x4E);
}

TEST(console, each_disk_task_writes_the_next_file) {
  ConsoleRun console;
  const auto result = console.run("M{wait 800}M{wait 1500}Q");
  ASSERT_EQ(result.status, 0) << result.err;

  // The first is reaped before the second starts, so both run in slot 1.
  EXPECT_EQ(console.file("testfile.001"), expected_test_file(1));
  EXPECT_EQ(console.file("testfile.002"), expected_test_file(1));
  EXPECT_FALSE(std::filesystem::exists(console.path("testfile.003")));
}

TEST(console, failed_open_is_shown_and_the_next_task_takes_the_next_number) {
  ConsoleRun console;
  std::filesystem::create_directory(console.path("testfile.001"));

  const auto result =
      console.run("M{until DISK TASK FAILED}{snap f.txt}{wait 500}M{until Task 1 completed}Q", {"1"});
  ASSERT_EQ(result.status, 0) << result.err;

  const auto snap = console.snap("f.txt");
  EXPECT_EQ(snap.text(20, 3, 16), "DISK TASK FAILED");
  EXPECT_EQ(snap.attr(20, 3), 0x4E);
  EXPECT_FALSE(snap.shows("started"));
  EXPECT_TRUE(std::filesystem::is_directory(console.path("testfile.001")));
  EXPECT_EQ(console.file("testfile.002"), expected_test_file(1));
}

TEST(console, a_link_to_a_device_ends_the_task_without_completing) {
  ConsoleRun console;
  // DOS opens no link and no device: the task's create fails, the device is left alone.
  ASSERT_EQ(symlink("/dev/full", console.path("testfile.001").c_str()), 0);

  const auto result = console.run(
      "M{until DISK TASK FAILED}{wait 500}{snap f.txt}"
      "T{until Enter task index}{snap t.txt}{Esc}{wait 100}Q",
      {"1"});
  ASSERT_EQ(result.status, 0) << result.err;

  const auto snap = console.snap("f.txt");
  EXPECT_EQ(snap.text(20, 3, 16), "DISK TASK FAILED");
  EXPECT_FALSE(snap.shows("completed"));
  // The task killed itself and was reaped: only the console is left.
  EXPECT_TRUE(console.snap("t.txt").shows("Enter task index (1 - 0) "));
}

}  // namespace
