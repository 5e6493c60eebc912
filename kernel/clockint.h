// The task kernel: up to 32 functions of the program ("tasks") run preemptively, switched by the
// timer interrupt. The kernel takes over vector 08h, keeps a timebase, starts and switches tasks by
// changing stacks, and never switches while DOS, the video or disk BIOS or a serial-port handler is
// busy, or while the application holds Semafore. Optionally it speeds the timer up to about one
// tick per millisecond while still feeding the BIOS clock at its standard rate.
//
// Everything here is the kernel's programming interface; all other kernel state is private to it.
#pragma once

#include <cstdint>

#include "kernel/clockint_config.h"

// A task's entry function. It takes no arguments and must never return: a finished task marks
// itself for killing and loops until the tick handler reaps it.
using TaskFunc = void (*)();

// One slot of the task table. Who writes each field: R = registration (SetInitialTask,
// ActivateTask), T = the tick handler and the scheduler, A = the task control operations.
struct TASK_STRUCT {
  std::int16_t TaskID;        // R   serial number of the registration (never reused, never read)
  std::int16_t TaskIndex;     // R   the record's own slot number
  std::int16_t TaskPriority;  // R   slice length in ticks, copied into TaskTimer at each run
  std::int16_t TaskClass;     // R   2 for the main program, 0 for activated tasks (never read)
  std::int16_t Active;        // T   1 from the task's first run until it is reaped
  std::int16_t KillTask;      // A   kill requests; nonzero: reap at the end of the next slice
  std::int16_t SuspendTask;   // A   suspend count; nonzero: the scheduler passes the task over
  alignas(kLocStackAlignment) std::uint8_t LocStack[kLocStackBytes];  // the task's own stack area
  void* ExtStack;             // R   top of a caller-supplied stack, or null for LocStack
  std::uint16_t TaskSS;       // T   stack segment of the saved context
  std::uintptr_t TaskSP;      // T   stack pointer of the saved context (Host: a host address)
  std::uint16_t TaskTimer;    // T   ticks left in the current slice
  std::uint32_t SleepTimer;   // A,T sleep count, counted down at each scheduling decision
  TaskFunc FunPtr;            // R   entry function; null for the main program
  TASK_STRUCT* Next;          //     always null
  TASK_STRUCT* Prev;          //     always null
};
using TaskData = TASK_STRUCT;

// The timebase record.
struct Time {
  std::uint16_t TickTime;  // 1 once a fast-clock tick has been passed on to the BIOS clock
  std::uint16_t MiliSecs;  // fast ticks left until the next pass-on: 55, 54 ... 1
  std::uint32_t DOSTicks;  // ticks passed on to the BIOS clock (standard-rate ticks)
  std::uint32_t Ticks;     // every timer interrupt, re-entrant ones included
  std::uint32_t Seconds;   // whole seconds of DOSTicks
};

// --- Task table ---------------------------------------------------------------------------------
// The variables that applications poll are volatile: the tick handler changes them between any
// two instructions of the program, so every read is a fresh load.
extern volatile std::int16_t NumberOfTasks;  // occupied slots, the main program and a pending start included
extern volatile std::int16_t CurrTaskIndex;  // slot of the running task

void InitializeTaskQueue();
std::int16_t SetInitialTask();

// --- Timebase -----------------------------------------------------------------------------------
extern volatile Time Timer;
extern std::int16_t FastClock;  // nonzero: about 1000 ticks a second; set before SetUpSystem

std::int32_t ReadTimer();
void InitializeCounters();
void InitializeTimer();
void RestoreTimer();

// --- Task control -------------------------------------------------------------------------------
// Application code raises Semafore around work that must not be interrupted by a task switch.
extern volatile std::int16_t Semafore;

// Semafore held for a scope: raised by one when the object is made and lowered by one when it
// goes, each change one masked step. No task switch comes while one lives (the tick handler still
// counts the ticks); holds nest, and a task that preempts a holder leaves the count as it found
// it. The one way application code raises and lowers Semafore.
class SemaforeHeld {
 public:
  SemaforeHeld() { change(1); }
  ~SemaforeHeld() { change(-1); }
  SemaforeHeld(const SemaforeHeld&) = delete;
  SemaforeHeld& operator=(const SemaforeHeld&) = delete;

 private:
  static void change(std::int16_t by);
};

// ExtStack: null, or the top of a stack area that the caller keeps valid for the task's life.
std::int16_t ActivateTask(TaskFunc FunPtr, void* ExtStack, std::int16_t Priority);
void KillTask(std::int16_t taskindex);
void SuspendTask(std::int16_t taskindex);
void UnSuspendTask(std::int16_t taskindex);
void SetTaskSleep(std::int16_t taskindex, std::uint32_t sleeptime);
void SuspendAllTasks();
void UnSuspendAllTasks();
std::int16_t LastTaskIndex();
std::int16_t GetTaskTimer(std::int16_t taskindex);
std::int32_t GetTaskSleepTimer(std::int16_t taskindex);
std::int16_t IsTaskSuspended(std::int16_t taskindex);
std::int16_t IsTaskActive(std::int16_t taskindex);
std::int16_t IsTaskToBeKilled(std::int16_t taskindex);

// --- Busy guards --------------------------------------------------------------------------------
void InitGlobals();

// --- Installation and removal -------------------------------------------------------------------
void SetUpSystem();
void RestoreSystem();
void SetNewClock();
void SetOldClock();
