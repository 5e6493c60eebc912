// The two demonstration tasks, started by the console's L and M commands. Both run preempted by
// the timer interrupt beside the console and each other, and show that screen output and file
// output survive task switching.
//
// SimpleTask walks one character at random over the screen, straight into video memory, for
// LifeCount steps, leaving a trail. DiskTask writes the numbered test file "testfile.%03d" of
// 1002 pieces through DOS in text mode and echoes its lines diagonally over the screen. A task
// names itself by CurrTaskIndex; when its work is done it marks itself for killing (the walker
// only while AutoKillFlag is set) and loops until the tick handler reaps it.
#include <cstdio>
#include <cstring>

#include "console/clocktst.h"
#include "kernel/clockint.h"
#include "machine/pc.h"
#include "toolkit/tools.h"

namespace clocktst {
namespace {

constexpr std::uint8_t kLabelAttr = 0xF0;    // the walker's slot label: black on grey, blinking
constexpr std::uint8_t kFailureAttr = 0x4E;  // yellow on red
constexpr std::uint32_t kTestFileLines = 1000;

// One value of the program-wide 15-bit generator scaled to 0 .. n - 1 in 32-bit arithmetic.
// Every call consumes one value, shared by all wandering tasks.
std::int16_t random_below(std::int32_t n) {
  return static_cast<std::int16_t>(std::int32_t{pc::rand()} * n / 32768);
}

// The end of every task: loop until the tick handler reaps it, or for good if it never asked.
// Host: the loop halts until the next interrupt instead of spinning, so a finished task costs
// no host processor time; it still holds the PC's processor for its slices, as the empty loop.
// Host: not declared [[noreturn]]: the address sanitizer's hook before a no-return call tries
// to unpoison the thread's own stack and stops when it runs on a task's stack.
void idle_forever() {
  for (;;) pc::halt();
}

// Selects the whole screen for the drawing of one step and records what was there before.
void select_whole_screen(pc::text_info& t) {
  pc::gettextinfo(&t);
  pc::window(1, 1, t.screenwidth, t.screenheight);
}

// The walker's step: left or right with odds 39 to 41 (draws 0 to 40 move right), up or down
// with even odds, kept on the screen recorded in t.
void step(std::int16_t& x, std::int16_t& y, const pc::text_info& t) {
  x = static_cast<std::int16_t>(random_below(80) > 40 ? x - 1 : x + 1);
  y = static_cast<std::int16_t>(random_below(50) < 25 ? y - 1 : y + 1);
  if (x < 1) x = 1;
  if (x > t.screenwidth) x = t.screenwidth;
  if (y < 1) y = 1;
  if (y > t.screenheight) y = t.screenheight;
}

// The console state recorded in t, back as it was: window, attribute and cursor.
void restore_console(const pc::text_info& t) {
  pc::window(t.winleft, t.wintop, t.winright, t.winbottom);
  pc::textattr(t.attribute);
  pc::gotoxy(t.curx, t.cury);
}

// The number of the disk task that starts now, 1 for the first of the run. Counting and reading
// back are one step with interrupts masked, so two disk tasks never get the same file.
std::int16_t next_file_number(std::int16_t& fcount) {
  pc::InterruptsMasked masked;
  ++fcount;
  return fcount;
}

// Writes one piece of the test file; false when DOS took fewer bytes than the text holds.
bool write_piece(int handle, const char* text) {
  const auto length = static_cast<unsigned>(std::strlen(text));
  return pc::write(handle, text, length) == static_cast<int>(length);
}

// The echo of one numbered line on the whole screen, moving one row down and one column right
// per line, the row wrapping from 24 to 1 and the column from 80 to 1. Only the window is put
// back afterwards.
void echo_line(const char* text, std::uint8_t attr, std::int16_t& col, std::int16_t& row) {
  pc::text_info t;
  select_whole_screen(t);
  Cputs(text, attr, col, row);
  row = static_cast<std::int16_t>(row < 24 ? row + 1 : 1);
  col = static_cast<std::int16_t>(col < 80 ? col + 1 : 1);
  pc::window(t.winleft, t.wintop, t.winright, t.winbottom);
}

// Header, the lines 1 to 1000 and the trailer; false at the first write that fails. The
// attribute is read at every output: a disk task that starts meanwhile changes it for all.
bool write_test_file(int handle, const std::int8_t& a) {
  char buffer[80];
  std::int16_t row = 1;
  std::int16_t col = 1;
  std::uint32_t count = 0;

  std::snprintf(buffer, sizeof buffer, "\n Task %d started. ", CurrTaskIndex);
  if (!write_piece(handle, buffer)) return false;
  if (DebugPrint) Cputs(buffer, static_cast<std::uint8_t>(a), 20, 2);
  while (count++ < kTestFileLines) {
    std::snprintf(buffer, sizeof buffer, "\n %lu ", static_cast<unsigned long>(count));
    if (!write_piece(handle, buffer)) return false;
    if (DebugPrint) echo_line(buffer, static_cast<std::uint8_t>(a), col, row);
  }
  std::snprintf(buffer, sizeof buffer, "\n Task %d completed ", CurrTaskIndex);
  if (!write_piece(handle, buffer)) return false;
  if (DebugPrint) Cputs(buffer, static_cast<std::uint8_t>(a), 20, 3);
  return true;
}

}  // namespace

void SimpleTask() {
  static std::int16_t lasttaskindex = 0;  // the walker that wrote the slot label last
  const std::uint8_t attr = kLabelAttr;
  char buffer[20];
  pc::text_info t;

  pc::srand(static_cast<std::uint16_t>(pc::time(nullptr)));
  const std::int16_t background = random_below(7);
  const auto a = static_cast<std::uint8_t>(16 * background + random_below(15));
  std::int16_t x = random_below(80);
  std::int16_t y = random_below(24);
  const auto c = static_cast<char>(random_below(78) + 49);
  std::uint32_t count = 0;

  if (DebugPrint) Cputs("Task starting ...", a, 10, 20);
  while (count++ < static_cast<std::uint32_t>(LifeCount)) {
    select_whole_screen(t);
    if (lasttaskindex != CurrTaskIndex && DebugPrint) {
      std::snprintf(buffer, sizeof buffer, "Task index %u ", unsigned(CurrTaskIndex));
      Cputs(buffer, attr, 60, 1);
      lasttaskindex = CurrTaskIndex;
    }
    step(x, y, t);
    Putc(c, a, x, y);
    restore_console(t);
  }
  if (DebugPrint) Cputs("Task completed ...", a, 40, 20);
  if (AutoKillFlag) KillTask(CurrTaskIndex);
  idle_forever();
}

void DiskTask() {
  static std::int16_t fcount = 0;  // disk tasks started so far: numbers the test files
  static std::int8_t a = 79;       // attribute of every disk task's output, stepped per start
  char fname[20];

  const std::int16_t number = next_file_number(fcount);
  a = static_cast<std::int8_t>(a > 71 ? a - 1 : 79);
  std::snprintf(fname, sizeof fname, "testfile.%03d", number);

  constexpr int kAccess = pc::O_CREATE | pc::O_TRUNCATE | pc::O_READWRITE | pc::O_TEXT;
  const int handle = [&] {
    const SemaforeHeld held;
    return pc::open(fname, kAccess, pc::S_READ | pc::S_WRITE);
  }();
  if (handle == -1) {
    if (DebugPrint) Cputs("DISK TASK FAILED", kFailureAttr, 20, 3);
  } else {
    // A write that DOS refuses or cuts short (a full disk) ends the file there: the task says
    // so, closes the file and ends, and never claims to have completed.
    if (!write_test_file(handle, a) && DebugPrint) Cputs("DISK TASK FAILED", kFailureAttr, 20, 3);
    {
      const SemaforeHeld held;
      pc::close(handle);
    }
  }
  KillTask(CurrTaskIndex);
  idle_forever();
}

}  // namespace clocktst
