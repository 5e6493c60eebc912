// The test console's start-up and command loop. main turns up to three numeric arguments into
// the console settings and the kernel's FastClock, clears the screen, installs the task kernel,
// hides the cursor and registers ClockExit; then, running as slot 0 and preempted like any other
// task, it reads one key at a time and carries out its command until Q. No menu or prompt is
// drawn: the screen stays blank until a command or a task draws something.
//
// Every command that names a slot (K, S, T, U) holds Semafore for its whole duration, so no task
// runs while the user types the number or reads the status box. L and M hold it only around
// ActivateTask, so that the tick handler cannot start the new task before the call has returned.
#include "console/clocktst.h"

#include <cstdio>
#include <cstring>

#include "kernel/clockint.h"
#include "machine/pc.h"
#include "toolkit/tools.h"

// The dialog window that the toolkit's DialogBoxMgr works on: a double frame from (5, 10) to
// (75, 22), the screen under it saved in ScreenBuffer.
MessageWindow Message = {5, 10, 75, 22, 2, 0x4E, 0, 1, 0, 0, {}};

namespace clocktst {

std::int16_t DebugPrint = 0;
std::int16_t AutoKillFlag = 0;
std::int32_t LifeCount = 10000;
std::uint16_t _stklen = 8000;

namespace {

constexpr std::uint8_t kConsoleAttr = 0x1E;  // yellow on blue

// Time slices, in ticks, of the two demonstration tasks.
constexpr std::int16_t kWalkerPriority = 5;
constexpr std::int16_t kDiskTaskPriority = 10;

// Host: atol as the original's, on a 32-bit long: leading white space, an optional sign, the
// decimal digits up to the first other character, the value wrapping modulo 2^32. The host's
// atol has a 64-bit long and leaves an overflowing value undefined.
std::int32_t atol32(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  std::uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10u + std::uint32_t(*text - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

// toupper of the C locale: only a to z are folded, whatever locale the host has set.
int fold_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// L, M: Semafore held around ActivateTask. The new slot, or the refusal (-1: all slots taken, or
// an earlier start still pending), is not shown.
void start_task(TaskFunc entry, std::int16_t priority) {
  const SemaforeHeld held;
  ActivateTask(entry, nullptr, priority);
}

// C: the counters over and over until a key is waiting; that key is left for the command loop.
void show_times_until_key() {
  DialogBoxMgr(0);
  while (!pc::kbhit()) PrintTimes();
  DialogBoxMgr(1);
}

// D: the counters once; the key that closes the display is consumed.
void show_times_once() {
  DialogBoxMgr(0);
  PrintTimes();
  WaitForUserResponse();
  DialogBoxMgr(1);
}

void report_unrecognized(std::uint8_t attr) {
  DialogBoxMgr(0);
  Cputs("Unrecognized command. ", attr, 10, 3);
  WaitForUserResponse();
  DialogBoxMgr(1);
}

}  // namespace

int WaitForUserResponse() {
  while (!pc::kbhit()) {
  }
  return pc::getch() & 0xFF;
}

std::int16_t GetTaskIndex() {
  const std::uint8_t attr = kConsoleAttr;
  const char* filter = " 123456789";  // no 0: slots 10, 20 and 30 cannot be named
  char entry[10];
  char prompt[30];

  DialogBoxMgr(0);
  std::strcpy(entry, "      ");
  std::snprintf(prompt, sizeof prompt, "Enter task index (1 - %u) ", unsigned(LastTaskIndex()));
  Cputs(prompt, attr, 10, 3);
  const auto size = static_cast<std::int16_t>(std::strlen(entry));
  const auto column = static_cast<std::int16_t>(std::strlen(prompt) + 12);
  GetString(3, column, attr, entry, filter, size);
  DialogBoxMgr(1);
  const auto index = static_cast<std::int16_t>(atol32(entry));
  return index;
}

void ClockExit() {
  RestoreSystem();
  CursorOn();
}

int main(int argc, char** argv) {
  std::int16_t stayhere = 1;
  const std::uint8_t attr = kConsoleAttr;
  std::int16_t index = 0;

  if (argc > 1) DebugPrint = static_cast<std::int16_t>(atol32(argv[1]));
  if (argc > 2) FastClock = static_cast<std::int16_t>(atol32(argv[2]));
  if (argc > 3) LifeCount = atol32(argv[3]);
  pc::clrscr();
  SetUpSystem();
  CursorOff();
  pc::atexit(ClockExit);

  while (stayhere) {
    const int c = fold_upper(WaitForUserResponse());
    switch (c) {
      case 'A':
        AutoKillFlag = AutoKillFlag == 0 ? 1 : 0;
        break;
      case 'C':
        show_times_until_key();
        break;
      case 'D':
        show_times_once();
        break;
      case 'K': {
        const SemaforeHeld held;
        index = GetTaskIndex();
        KillTask(index);
        break;
      }
      case 'L':
        start_task(SimpleTask, kWalkerPriority);
        break;
      case 'M':
        start_task(DiskTask, kDiskTaskPriority);
        break;
      case 'Q':
        stayhere = 0;
        pc::printf("\n\n Bye .. ");
        break;
      case 'S': {
        const SemaforeHeld held;
        index = GetTaskIndex();
        // Slot 0 is this loop: suspended, it would never read another key while any other task
        // is eligible. An empty or cancelled entry names 0, so S refuses it here.
        if (index != 0) SuspendTask(index);
        break;
      }
      case 'T': {
        const SemaforeHeld held;
        index = GetTaskIndex();
        TaskStatus(index);
        break;
      }
      case 'U': {
        const SemaforeHeld held;
        index = GetTaskIndex();
        UnSuspendTask(index);
        break;
      }
      default:
        report_unrecognized(attr);
        break;
    }
  }
  RestoreSystem();
  CursorOn();
  return 0;
}

}  // namespace clocktst
