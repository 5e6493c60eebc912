// Three tasks share the screen with the main program.
//
// Each task draws its own progress line with the toolkit (straight into video memory at a
// position it names, which no task switch can disturb), and all of them keep one shared line:
// a step counter that a task reads, draws with the console library (a cursor move through the
// video BIOS, then the text at the cursor) and writes back. Those are several calls, and a
// task switched out between them would find the cursor moved and the counter changed under it,
// so every update of the shared line holds the kernel's semaphore: while it is raised the
// kernel switches no task. The BIOS and DOS calls themselves (the cursor moves, the "done"
// lines written to standard output) need nothing: the kernel's busy guards keep it from
// switching while a task is inside them.
//
// When all tasks are done the main program reads the screen back and prints what it shows:
//   clocktst-shared-screen --headless
#include <atomic>
#include <cstdint>
#include <cstring>

#include "kernel/clockint.h"
#include "machine/frontend/runner.h"
#include "machine/pc.h"
#include "toolkit/tools.h"

namespace {

constexpr int kTasks = 3;
constexpr int kStepsPerTask = 20000;
constexpr std::int16_t kSlice = 2;  // ticks of each task's time slice
constexpr std::uint8_t kTaskAttr = 0x1F;   // white on blue
constexpr std::uint8_t kSharedAttr = 0x4E;  // yellow on red

// The shared line's counter, changed only while Semafore is raised.
int steps_taken = 0;
// Set once every task has been started, so that all of them run side by side.
std::atomic<bool> go{false};
// Tasks that have done their work; read by the main program while it waits.
std::atomic<int> tasks_done{0};

void draw_shared_line(int steps) {
  pc::textattr(kSharedAttr);
  pc::gotoxy(1, 1);
  pc::cprintf("steps taken: %4d", steps);
}

// One step on the shared line: read, draw, write back, all with the semaphore raised. Without
// it another task could take the same count in between, and a step would be lost.
void count_step() {
  const SemaforeHeld held;
  const int seen = steps_taken;
  draw_shared_line(seen + 1);
  steps_taken = seen + 1;
}

// Every task runs this; it tells itself from the others by its slot.
void worker() {
  const std::int16_t slot = CurrTaskIndex;
  const auto row = static_cast<std::int16_t>(2 + slot * 2);
  while (!go) pc::halt();
  for (int step = 1; step <= kStepsPerTask; ++step) {
    WriteXY(1, row, kTaskAttr, 30, "task %d: step %d", slot, step);
    count_step();  // the tasks run without a pause: the timer preempts them anywhere
  }
  pc::printf("task %d done\n", slot);  // through DOS, under the kernel's DOS guard
  ++tasks_done;
  // A task never returns: it asks to be killed and waits for the tick handler to reap it.
  KillTask(slot);
  for (;;) pc::halt();
}

// Starts a task; a start that is still pending (the previous task has not run yet) is tried
// again after the next tick.
std::int16_t start_task(TaskFunc entry) {
  for (;;) {
    std::int16_t slot;
    {
      const SemaforeHeld held;  // the new task does not start before the call has returned
      slot = ActivateTask(entry, nullptr, kSlice);
    }
    if (slot >= 0) return slot;
    pc::halt();
  }
}

// The text of screen row `row` (1-25), trailing spaces dropped.
void read_row(int row, char (&text)[81]) {
  std::uint8_t cells[80 * 2];
  pc::gettext(1, row, 80, row, cells);
  for (int column = 0; column < 80; ++column) text[column] = static_cast<char>(cells[2 * column]);
  int end = 80;
  while (end > 0 && text[end - 1] == ' ') --end;
  text[end] = '\0';
}

int example_main(int, char**) {
  FastClock = 1;  // about 1000 ticks a second, so that the slices are short
  pc::clrscr();
  SetUpSystem();
  pc::atexit(RestoreSystem);

  pc::printf("shared screen: %d tasks of %d steps\n", kTasks, kStepsPerTask);
  for (int i = 0; i < kTasks; ++i) start_task(worker);
  go = true;
  while (tasks_done < kTasks) pc::halt();
  while (NumberOfTasks > 1) pc::halt();  // all reaped

  char text[81];
  for (int row = 1; row <= 2 + 2 * kTasks; ++row) {
    read_row(row, text);
    if (text[0] != '\0') pc::printf("screen row %d: %s\n", row, text);
  }
  pc::printf("steps counted %d of %d\n", steps_taken, kTasks * kStepsPerTask);
  RestoreSystem();
  return steps_taken == kTasks * kStepsPerTask ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, example_main); }
