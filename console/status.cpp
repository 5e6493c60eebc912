// The console's two status displays. PrintTimes writes the kernel's three timebase counters into
// the current window (the dialog's interior, for the C and D commands). TaskStatus draws a framed
// box with the five state values of one slot over the screen, waits for a key and puts back what
// was under the box and its shadow; the T command calls it with Semafore raised, so the values
// are those of the moment the command began and no task draws over the box.
#include <cstdio>

#include "console/clocktst.h"
#include "kernel/clockint.h"
#include "machine/pc.h"
#include "toolkit/tools.h"

namespace clocktst {
namespace {

constexpr std::uint8_t kTimesAttr = 0x1E;   // yellow on blue
constexpr std::uint8_t kStatusAttr = 0x4E;  // yellow on red

// The rectangle saved under the status box: the box (30, 5)-(70, 13) and its shadow one column
// to the right and one row below, 42 x 10 cells of character and attribute.
constexpr int kSaveLeft = 30, kSaveTop = 5, kSaveRight = 71, kSaveBottom = 14;
constexpr std::size_t kSaveBytes = (kSaveRight - kSaveLeft + 1) * (kSaveBottom - kSaveTop + 1) * 2;

// One of the timebase's 32-bit counters as one consistent value: the tick handler counts them
// in interrupt context, so no tick may fall between reading the two halves.
unsigned long read_counter(const volatile std::uint32_t& counter) {
  pc::InterruptsMasked masked;
  return counter;
}

// The five state lines at column 40, rows 7 to 11. The kernel's answers are shown unsigned, as
// 16-bit (and, for the sleep timer, 32-bit) values: -1 for a slot out of range reads 65535.
void print_task_state(std::int16_t taskindex) {
  static char message[80];
  const auto as_word = [](std::int16_t value) { return unsigned(std::uint16_t(value)); };

  std::snprintf(message, sizeof message, "Task active :      %4u ", as_word(IsTaskActive(taskindex)));
  Cputs(message, kStatusAttr, 40, 7);
  std::snprintf(message, sizeof message, "Task killed :      %4u ",
                as_word(IsTaskToBeKilled(taskindex)));
  Cputs(message, kStatusAttr, 40, 8);
  std::snprintf(message, sizeof message, "Task suspended :   %4u ",
                as_word(IsTaskSuspended(taskindex)));
  Cputs(message, kStatusAttr, 40, 9);
  std::snprintf(message, sizeof message, "Task timer :       %4u ", as_word(GetTaskTimer(taskindex)));
  Cputs(message, kStatusAttr, 40, 10);
  std::snprintf(message, sizeof message, "Task sleep timer : %4lu ",
                static_cast<unsigned long>(std::uint32_t(GetTaskSleepTimer(taskindex))));
  Cputs(message, kStatusAttr, 40, 11);
}

}  // namespace

void PrintTimes() {
  const std::uint8_t attr = kTimesAttr;
  char buffer[80];

  std::snprintf(buffer, sizeof buffer, "Timer ticks %lu ", read_counter(Timer.Ticks));
  Cputs(buffer, attr, 10, 3);
  std::snprintf(buffer, sizeof buffer, "DOS  ticks %lu ", read_counter(Timer.DOSTicks));
  Cputs(buffer, attr, 10, 4);
  std::snprintf(buffer, sizeof buffer, "Timer millisecs %u ", unsigned(Timer.MiliSecs));
  Cputs(buffer, attr, 10, 5);
}

void TaskStatus(std::int16_t taskindex) {
  pc::text_info t;
  void* buffer = nullptr;
  std::int16_t saved = 0;

  if (DebugPrint == 0) return;
  pc::gettextinfo(&t);
  buffer = pc::malloc(kSaveBytes);
  // Without the saved image the box is drawn all the same and simply stays on the screen.
  if (buffer != nullptr) {
    saved = static_cast<std::int16_t>(
        pc::gettext(kSaveLeft, kSaveTop, kSaveRight, kSaveBottom, buffer));
  }
  // PaintBox leaves the whole screen as the current window: the lines below are absolute.
  PaintBox(30, 5, 70, 13, 2, 1, kStatusAttr, " Task Status ");
  print_task_state(taskindex);
  WaitForUserResponse();
  if (saved) pc::puttext(kSaveLeft, kSaveTop, kSaveRight, kSaveBottom, buffer);
  if (buffer != nullptr) pc::free(buffer);
  pc::window(t.winleft, t.wintop, t.winright, t.winbottom);
}

}  // namespace clocktst
