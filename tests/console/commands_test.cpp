// The command loop: quitting, the unrecognised-command message, the timer displays C and D,
// extended keys, and starting walkers (L) up to a full task table.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_run.h"

namespace {

using console_e2e::ConsoleRun;
using console_e2e::first_number;

// Every way the command loop quits: " Bye .. " on standard output and status 0, and the keys
// after the quit find no console (the M starts no disk task). Before the first key the screen is
// blank (no menu, banner or prompt: it stays so until a command draws) and the cursor hidden.
struct QuitCase {
  const char* name;
  const char* keys;
};

class console_quit : public testing::TestWithParam<QuitCase> {};

TEST_P(console_quit, says_bye_on_standard_output) {
  ConsoleRun console;
  const auto result = console.run(std::string("{wait 200}{snap s.txt}") + GetParam().keys +
                                  "{wait 500}M{wait 1000}");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "\n\n Bye .. ");
  EXPECT_FALSE(std::filesystem::exists(console.path("testfile.001")));
  EXPECT_EQ(console.snap("s.txt").nonblank_cells(), 0);
  EXPECT_EQ(console.snap("s.txt").cursor, "hidden");
}

INSTANTIATE_TEST_SUITE_P(
    keys, console_quit,
    testing::Values(QuitCase{"Q", "Q"}, QuitCase{"q", "q"},
                    QuitCase{"q_closing_C", "C{until Timer ticks}q"},
                    // Page Down's scan code is 81, which reads as Q.
                    QuitCase{"page_down_closing_D", "D{until Timer ticks}{PgDn}"}),
    [](const testing::TestParamInfo<QuitCase>& p) { return std::string(p.param.name); });

TEST(console, unrecognized_command_shows_message_until_a_key) {
  ConsoleRun console;
  const auto result =
      console.run("x{until Unrecognized command.}{snap u.txt}y{wait 300}{snap after.txt}Q");
  ASSERT_EQ(result.status, 0) << result.err;

  const auto u = console.snap("u.txt");
  EXPECT_EQ(u.text(15, 13, 22), "Unrecognized command. ");
  EXPECT_EQ(u.attr(15, 13), 0x1E);
  EXPECT_EQ(u.text(5, 10, 1), "╔");
  EXPECT_EQ(u.text(75, 22, 1), "╝");
  EXPECT_EQ(u.text(34, 10, 15), " Dialog Window ");
  EXPECT_EQ(u.attr(76, 15), 0x08);  // the shadow
  // The closing key is consumed, not run: the screen is back as it was.
  EXPECT_EQ(console.snap("after.txt").nonblank_cells(), 0);
}

TEST(console, c_ends_on_a_key_that_then_runs_as_a_command) {
  ConsoleRun console;
  const auto result =
      console.run("C{until Timer ticks}x{until Unrecognized command.}{snap u.txt}yQ");
  ASSERT_EQ(result.status, 0) << result.err;
  const auto u = console.snap("u.txt");
  EXPECT_FALSE(u.shows("Timer ticks"));
  EXPECT_TRUE(u.shows("Unrecognized command. "));
}

TEST(console, d_shows_the_counters_once_and_consumes_the_key) {
  ConsoleRun console;
  const auto result =
      console.run("{wait 300}D{until Timer ticks}{snap d.txt}x{wait 300}{snap after.txt}Q");
  ASSERT_EQ(result.status, 0) << result.err;

  const auto d = console.snap("d.txt");
  EXPECT_EQ(d.text(15, 13, 12), "Timer ticks ");
  EXPECT_EQ(d.text(15, 14, 11), "DOS  ticks ");
  // Normal clock: the fast-clock countdown stays at 55.
  EXPECT_EQ(d.text(15, 15, 19), "Timer millisecs 55 ");
  EXPECT_EQ(d.attr(15, 15), 0x1E);
  const long long ticks = first_number(d.text(15, 13, 30));
  EXPECT_GE(ticks, 3);
  EXPECT_LE(ticks, 200);
  // One for one with the timer's ticks; the DOS count is read after the line above is written,
  // so a tick may come in between (a slow or emulated processor takes long enough).
  const long long dos_ticks = first_number(d.text(15, 14, 30));
  EXPECT_GE(dos_ticks, ticks);
  EXPECT_LE(dos_ticks, ticks + 1);
  EXPECT_EQ(console.snap("after.txt").nonblank_cells(), 0);
}

TEST(console, fast_clock_from_the_second_argument) {
  ConsoleRun console;
  const auto result = console.run("{wait 1000}D{until Timer ticks}{snap d.txt}xQ", {"0", "1"});
  ASSERT_EQ(result.status, 0) << result.err;

  // About a thousand ticks a second, one in 55 passed on to the BIOS clock.
  const auto d = console.snap("d.txt");
  const long long ticks = first_number(d.text(15, 13, 30));
  const long long dos_ticks = first_number(d.text(15, 14, 30));
  EXPECT_GE(ticks, 400);
  EXPECT_NEAR(static_cast<double>(dos_ticks), static_cast<double>(ticks) / 55.0, 2.0);
}

TEST(console, extended_keys_are_read_as_zero_then_scan_code) {
  ConsoleRun console;
  // F1 at the prompt reads 0 (unrecognised); its scan code 3Bh closes that dialog at once.
  // F1 closing D leaves its scan code, ';', which runs as an unrecognised command.
  const auto result = console.run(
      "{F1}{wait 300}{snap f1.txt}D{until Timer ticks}{F1}{until Unrecognized command.}"
      "{snap d.txt}yQ");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(console.snap("f1.txt").nonblank_cells(), 0);
  EXPECT_FALSE(console.snap("d.txt").shows("Timer ticks"));
}

TEST(console, l_twice_before_the_first_start_starts_one_task) {
  ConsoleRun console;
  const auto result =
      console.run("LL{wait 500}T{until Enter task index}{snap t.txt}{Esc}{wait 100}Q",
                  {"0", "0", "-1"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto t = console.snap("t.txt");
  EXPECT_TRUE(t.shows("Enter task index (1 - 1) "));
  // The slot number is typed on the prompt's row, with the cursor shown there.
  int col = 0, row = 0;
  EXPECT_EQ(std::sscanf(t.cursor.c_str(), "%d %d", &col, &row), 2) << t.cursor;
  EXPECT_NE(t.row(row).find("Enter task index"), std::string::npos) << t.cursor;
}

// 31 walkers that finish at once and stay. After each L the console is made to show a dialog,
// which proves it has read the L and gives the tick handler time to start the walker; then the
// walker is suspended (slots 10, 20 and 30 cannot be typed), so that the round of time slices
// stays short. Fast clock: a tick a millisecond.
TEST(console, thirty_one_tasks_fill_the_table_and_l_and_m_are_refused) {
  ConsoleRun console;
  std::string keys;
  for (int i = 1; i <= 31; ++i) {
    keys += i % 2 ? "Lx{until Unrecognized command.}" : "LD{until Timer ticks}";
    keys += "{wait 20}y";
    const std::string slot = std::to_string(i);
    if (i % 10 != 0) keys += "S{until Enter task index (1 - " + slot + ") }" + slot + "{Enter}";
  }
  keys += "L{wait 300}M{wait 500}T{until Enter task index}{snap full.txt}{Esc}{wait 300}";
  // Free slot 5 (killed, and resumed so that it runs once more and is reaped); the next disk
  // task takes it.
  keys += "K{until Enter task index}5{Enter}{wait 300}U{until Enter task index}5{Enter}";
  keys += "{wait 500}M{wait 1500}Q";

  const auto result = console.run(keys, {"0", "1", "0"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(console.snap("full.txt").shows("Enter task index (1 - 31) "));
  // The refused M wrote nothing; the one after the kill wrote the first file, from slot 5.
  EXPECT_EQ(console.file("testfile.001"), console_e2e::expected_test_file(5));
  EXPECT_FALSE(std::filesystem::exists(console.path("testfile.002")));
}

}  // namespace
