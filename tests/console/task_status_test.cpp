// The slot-number dialog and the task status box (T), and the commands that change what it
// shows (L, A, S, U, K): one run of the real console per case.
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_run.h"

namespace {

using console_e2e::ConsoleRun;
using console_e2e::first_number;

constexpr long long kAny = -1;

struct StatusCase {
  const char* name;
  std::vector<std::string> args;
  std::string before;  // keys before T
  std::string entry;   // keys typed into the slot-number dialog
  int bound;           // the highest occupied slot, shown in the prompt
  std::array<long long, 5> values;  // active, killed, suspended, timer, sleep timer
  friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

const StatusCase kCases[] = {
    {"main_program_by_empty_entry", {"1"}, "", "{Enter}", 0, {1, 0, 0, kAny, 0}},
    {"main_program_by_cancelled_entry", {"1"}, "", "7{Esc}", 0, {1, 0, 0, kAny, 0}},
    {"slot_out_of_range", {"1"}, "", "99{Enter}", 0, {65535, 65535, 65535, 65535, 4294967295}},
    {"never_used_slot", {"1"}, "", "7{Enter}", 0, {0, 0, 0, 0, 0}},
    {"running_walker", {"1", "0", "-1"}, "L{wait 400}", "1{Enter}", 1, {1, 0, 0, kAny, 0}},
    // The digit 0 cannot be typed: "10" names slot 1.
    {"zero_is_not_typed", {"1", "0", "-1"}, "L{wait 400}", "10{Enter}", 1, {1, 0, 0, kAny, 0}},
    {"finished_walker_stays", {"1", "0", "100"}, "L{wait 400}", "1{Enter}", 1, {1, 0, 0, kAny, 0}},
    {"a_twice_leaves_self_kill_off", {"1", "0", "100"}, "AAL{wait 400}", "1{Enter}", 1,
     {1, 0, 0, kAny, 0}},
    {"self_killed_walker_is_reaped", {"1", "0", "100"}, "AL{wait 400}", "1{Enter}", 0,
     {0, 1, 0, kAny, 0}},
    {"killed_walker_is_reaped", {"1", "0", "-1"},
     "L{wait 300}K{until Enter task index}1{Enter}{wait 300}", "1{Enter}", 0, {0, 1, 0, kAny, 0}},
    {"suspended_walker", {"1", "0", "-1"},
     "L{wait 300}S{until Enter task index}1{Enter}{wait 200}", "1{Enter}", 1, {1, 0, 1, kAny, 0}},
    {"suspended_twice_resumed_once", {"1", "0", "-1"},
     "L{wait 300}S{until Enter task index}1{Enter}{wait 200}S{until Enter task index}1{Enter}"
     "{wait 200}U{until Enter task index}1{Enter}{wait 200}",
     "1{Enter}", 1, {1, 0, 1, kAny, 0}},
    // S refuses slot 0: the console would never read another key while the walker runs.
    {"s_leaves_the_main_program_alone", {"1", "0", "-1"},
     "L{wait 300}S{until Enter task index}{Enter}{wait 200}", "{Enter}", 1, {1, 0, 0, kAny, 0}},
    {"k_cannot_kill_the_main_program", {"1"}, "K{until Enter task index}{Enter}{wait 200}",
     "{Enter}", 0, {1, 0, 0, kAny, 0}},
};

class console_task_status : public testing::TestWithParam<StatusCase> {};

long long shown_value(const console_e2e::Snap& snap, int row) {
  const std::string line = snap.text(40, row, 30);
  return first_number(line.substr(line.find(':')));
}

TEST_P(console_task_status, shows_the_slot) {
  const StatusCase& c = GetParam();
  ConsoleRun console;
  const auto result = console.run(c.before + "T{until Enter task index}{snap prompt.txt}" +
                                      c.entry + "{until Task Status}{snap box.txt}x{wait 100}Q",
                                  c.args);
  ASSERT_EQ(result.status, 0) << result.err;

  // The prompt sits at column 10, row 3 of the dialog's interior, which starts at (6, 11).
  const auto prompt = console.snap("prompt.txt");
  const std::string text = "Enter task index (1 - " + std::to_string(c.bound) + ") ";
  EXPECT_EQ(prompt.text(15, 13, static_cast<int>(text.size())), text);
  EXPECT_EQ(prompt.attr(15, 13), 0x1E);
  EXPECT_EQ(prompt.text(34, 10, 15), " Dialog Window ");

  const auto box = console.snap("box.txt");
  EXPECT_EQ(box.text(30, 5, 1), "╔");
  EXPECT_EQ(box.text(70, 13, 1), "╝");
  EXPECT_TRUE(box.row(5).find(" Task Status ") != std::string::npos) << box.row(5);
  EXPECT_EQ(box.text(40, 7, 19), "Task active :      ");
  EXPECT_EQ(box.text(40, 11, 19), "Task sleep timer : ");
  EXPECT_EQ(box.attr(40, 9), 0x4E);
  for (int i = 0; i < 5; ++i) {
    if (c.values[i] != kAny) {
      EXPECT_EQ(shown_value(box, 7 + i), c.values[i]) << box.row(7 + i);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(cases, console_task_status, testing::ValuesIn(kCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(console, status_box_puts_the_screen_back) {
  ConsoleRun console;
  // Something on the screen under the box: the first disk task's echo.
  const auto result = console.run(
      "M{until Task 1 completed}{wait 200}{snap before.txt}"
      "T{until Enter task index}{Enter}{until Task Status}x{wait 200}{snap after.txt}Q",
      {"1"});
  ASSERT_EQ(result.status, 0) << result.err;

  const auto before = console.snap("before.txt");
  const auto after = console.snap("after.txt");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(after.row(row), before.row(row)) << "row " << row;
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(after.attr(col, row), before.attr(col, row)) << col << "," << row;
    }
  }
}

TEST(console, status_box_is_not_shown_without_debug_print) {
  ConsoleRun console;
  const auto result =
      console.run("T{until Enter task index}{Enter}{wait 300}{snap s.txt}x{until Unrecognized}yQ");
  ASSERT_EQ(result.status, 0) << result.err;

  // No box, and no key awaited: the x is read as a command.
  EXPECT_EQ(console.snap("s.txt").nonblank_cells(), 0);
}

}  // namespace
