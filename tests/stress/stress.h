// The tick storm: the task kernel on the machine with the host timer at about 20 kHz, a full
// table of tasks that a controller (slot 0) starts, suspends, resumes, puts to sleep and kills at
// random from a seed, busy tasks that compute checksums and disk tasks that write files through
// DOS. Everything the controller knows of the kernel comes from its public interface and from
// what the tasks record about themselves here.
//
//   stress.h        what the controller and the tasks share
//   tasks.cpp       the two task kinds and their self-checks, the test files' contents
//   controller.cpp  the command model, the commands, the invariant checks, the file checks
//   main.cpp        options, the machine and the kernel, the summary line
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/clockint.h"

namespace stress {

enum class Kind : std::uint8_t { None, Busy, Disk };

// What went wrong, as recorded by a task or found by the controller.
enum class Fault : std::uint8_t {
  WrongSlot,         // a running task found CurrTaskIndex naming another slot
  WrongTask,         // a task found another task's registration in its slot
  SuspendedRan,      // a task got the processor while its suspend count was nonzero
  SleepingRan,       // a task got the processor while its sleep count was nonzero
  Checksum,          // a busy task's checksum came out wrong: its state was disturbed
  Errno,             // a task's errno changed while it computed
  DiskFailed,        // a disk task's open or write failed
  KillTooSlow,       // a killed task went on running after its next turn
  NotReaped,         // a killed task was not reaped in time
  NotStarted,        // an activated task was not started in time
  WrongActivation,   // ActivateTask returned a slot other than the lowest free one
  TableCount,        // NumberOfTasks or the active slots disagree with the tasks started
  TableField,        // a query disagrees with the commands issued
  Starved,           // a task that could run made no progress
  FileContents,      // a test file is not byte for byte what its task wrote
  Removal,           // a vector or the timer is not as before after removal
  Count
};

const char* fault_name(Fault fault);

// One violation: the fault, the slot and two numbers that explain it.
struct Violation {
  Fault fault;
  std::int16_t slot;
  std::int64_t a, b;
};

// Records a violation. Task code may call it: it takes no lock and allocates nothing.
void report(Fault fault, std::int16_t slot, std::int64_t a = 0, std::int64_t b = 0);
std::uint64_t violation_count();
std::string violation_lines(std::size_t max_lines);  // controller only

// Set by the controller, under Semafore, before it activates a task in the slot.
struct Registration {
  Kind kind;
  std::uint32_t serial;  // the task's number in the run (1, 2, ...), names its test file
};
extern volatile Registration registration[kMaxTasks];

// Written by the task in the slot only, read by the controller.
struct TaskRecord {
  std::uint32_t serial;         // the serial the task found when it started
  std::uint64_t progress;       // self-checks made
  bool saw_kill;                // the task ran with its kill count nonzero
  std::uint32_t first_kill_tick, last_kill_tick;  // Timer.Ticks seen then
  std::uint32_t guarded_ticks;  // of those, ticks inside DOS calls or with Semafore raised,
                                // which count for no time slice
  int handle;                   // the DOS handle of its open test file, or -1
  bool file_done;               // the whole test file was written and closed
};
extern volatile TaskRecord record[kMaxTasks];

// The task entry functions.
void BusyTask();
void DiskTask();

// The test file of a disk task: its DOS name and the exact bytes it must hold on the host once
// the task has written `pieces` of its pieces (text mode: every line feed stored as CR LF).
void file_name(std::uint32_t serial, char (&name)[32]);
std::size_t file_pieces(std::uint32_t serial);
std::string file_bytes(std::uint32_t serial, std::size_t pieces);

// Fills the busy tasks' pattern and its expected checksums; before the kernel is installed.
void prepare_tasks();

}  // namespace stress
