// The test console: a full-screen program driven by single keys that installs the task kernel,
// starts the two demonstration tasks (a character that wanders over the screen, a task that writes
// a numbered test file), kills, suspends, resumes and inspects tasks by slot number through a
// dialog window, shows the timer counters, and on quitting leaves the machine's vectors and timer
// rate as it found them.
//
// Command line: clocktst [DEBUG [FASTCLOCK [STEPS]]], three decimal numbers read like atol.
// The command keys are carried out by main's command loop; README.md lists them for the user.
#pragma once

#include <cstdint>

namespace clocktst {

// ---- Console settings, read by the demonstration tasks and the status box ------------------

// Nonzero lets the demonstration tasks and the task status box draw. First argument.
extern std::int16_t DebugPrint;
// Nonzero: a wandering task marks itself for killing when its walk is over. Switched by A.
extern std::int16_t AutoKillFlag;
// Steps of a wandering task, compared unsigned. Third argument.
extern std::int32_t LifeCount;

// Size in bytes of the program's own stack, the one slot 0 runs on.
// Host: documents the original's figure only; slot 0 runs on the host's CPU thread stack.
extern std::uint16_t _stklen;

// ---- Console start-up and command loop ----------------------------------------------------

// The program's entry. Host: returns a status for the host runner (always 0).
int main(int argc, char** argv);

// The slot-number dialog: the number typed, narrowed to 16 bits, with no range test.
std::int16_t GetTaskIndex();

// Exit handler: removes the kernel (if still installed) and shows the cursor.
void ClockExit();

// The keyboard wait: a key byte 0 to 255; an extended key gives 0, then its scan code.
int WaitForUserResponse();

// ---- Demonstration tasks (task entry functions: they never return) ------------------------

void SimpleTask();
void DiskTask();

// ---- Status displays ----------------------------------------------------------------------

// The three timebase counters at column 10, rows 3 to 5 of the current window.
void PrintTimes();

// A framed box with the state of one slot; waits for a key and puts the screen back.
// Shows nothing while DebugPrint is 0.
void TaskStatus(std::int16_t taskindex);

}  // namespace clocktst
