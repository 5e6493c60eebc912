// The console's own command line, clocktst [DEBUG [FASTCLOCK [STEPS]]], read like atol and
// narrowed: what the first argument does to the status box, and the third to the walker.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_run.h"

namespace {

using console_e2e::ConsoleRun;

// gtest finds PrintTo by argument-dependent lookup, so a failing case prints its name instead of
// the struct's raw bytes.
struct DebugCase {
  const char* name;
  std::vector<std::string> args;
  bool box_shown;
  friend void PrintTo(const DebugCase& c, std::ostream* os) { *os << c.name; }
};

// The box stays away just where the narrowed number is zero: 65536 is 0x10000, whose low 16 bits
// are 0, while 65537 leaves 1 and -1 stays nonzero. The names become part of the test names, so
// they must be unique and hold only letters, digits and underscores.
const DebugCase kDebugCases[] = {
    {"no_arguments", {}, false},
    {"zero", {"0"}, false},
    {"one", {"1"}, true},
    {"negative", {"-1"}, true},
    {"leading_space_and_trailing_text", {" 7xyz"}, true},
    {"no_digits", {"abc"}, false},
    {"narrowed_to_zero", {"65536"}, false},
    {"narrowed_to_one", {"65537"}, true},
    {"further_arguments_ignored", {"1", "0", "0", "junk"}, true},
};

class console_debug_argument : public testing::TestWithParam<DebugCase> {};

TEST_P(console_debug_argument, decides_whether_task_status_draws) {
  const DebugCase& c = GetParam();
  ConsoleRun console;
  // The snapshot comes before x, y and Q, so it holds the screen T left and not what the later
  // keys draw.
  const auto result = console.run(
      "T{until Enter task index}{Enter}{wait 300}{snap s.txt}x{wait 200}y{wait 200}Q", c.args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(console.snap("s.txt").shows(" Task Status "), c.box_shown);
}

INSTANTIATE_TEST_SUITE_P(cases, console_debug_argument, testing::ValuesIn(kDebugCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The two messages of a walker with DebugPrint on, 15 and 16 visible characters.
constexpr int kMessageCells = 31;

// Spaces do not count: 17 - 2 and 18 - 2 characters make the 31 cells, so equality proves that no
// label or trail was drawn.
TEST(console, walk_of_zero_steps_draws_only_its_two_messages) {
  ConsoleRun console;
  const auto result = console.run("L{until Task completed ...}{wait 200}{snap s.txt}Q", {"1", "0", "0"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto s = console.snap("s.txt");
  EXPECT_EQ(s.text(10, 20, 17), "Task starting ...");
  EXPECT_EQ(s.text(40, 20, 18), "Task completed ...");
  EXPECT_EQ(s.nonblank_cells(), kMessageCells);
}

TEST(console, walk_of_500_steps_ends) {
  ConsoleRun console;
  const auto result = console.run("L{until Task completed ...}{snap s.txt}Q", {"1", "0", "500"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto s = console.snap("s.txt");
  EXPECT_GT(s.nonblank_cells(), kMessageCells);
  // 31 + 12 + 500 = 543 is a ceiling, since a step onto a filled cell adds nothing.
  EXPECT_LE(s.nonblank_cells(), kMessageCells + 12 + 500);  // label "Task index 1 " and the trail
}

TEST(console, default_walk_ends) {
  ConsoleRun console;
  const auto result = console.run("L{until Task completed ...}Q", {"1"});
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST(console, walker_without_debug_print_draws_only_its_trail) {
  ConsoleRun console;
  // With DebugPrint off there is no completion message to wait for, hence the fixed time.
  const auto result = console.run("L{wait 800}{snap s.txt}Q", {"0", "0", "500"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto s = console.snap("s.txt");
  EXPECT_FALSE(s.shows("Task"));
  EXPECT_GT(s.nonblank_cells(), 0);
  EXPECT_LE(s.nonblank_cells(), 500);
}

TEST(console, negative_step_count_walks_on) {
  ConsoleRun console;
  const auto result = console.run("L{wait 1000}{snap s.txt}Q", {"1", "0", "-1"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto s = console.snap("s.txt");
  EXPECT_FALSE(s.shows("Task completed"));
  // The messages and the label alone stay below 100 cells, so this proves a trail.
  EXPECT_GT(s.nonblank_cells(), 100);
}

}  // namespace
