// What the files of the task kernel share with each other and with nobody else. The state itself
// stays file-local; the files meet only through these functions.
//
//   clockint.cpp     task table, scheduler, tick handler, task control
//   timebase.cpp     Timer, the timer rate, tick accounting, installing the tick handler
//   busy_guards.cpp  DOS's busy byte and the video, disk and serial-port wrappers
//   setup.cpp        installing and removing the whole kernel
#pragma once

#include <atomic>
#include <cstddef>

#include "kernel/clockint.h"
#include "machine/pc.h"

namespace clockint_private {

// --- Memory model --------------------------------------------------------------------------------
//
// The tick handler runs inside a host signal handler on the same thread as the task code it
// interrupts, between any two instructions of it. The state both sides touch:
//
//   the task table (the records' Active, KillTask, SuspendTask, TaskTimer, SleepTimer, TaskSP and
//   the occupancy TaskIndex[]), the pending start (ActivateNewTask, TaskToActivate), the
//   handler's ReEntrancyFlag, and the public NumberOfTasks, CurrTaskIndex, Semafore and Timer.
//
// How each side touches it:
//   - A field read by one side while the other may write it is read and written through
//     get()/put() below: one relaxed atomic access (std::atomic_ref), which the compiler may
//     neither tear nor cache. Relaxed order suffices, since both sides run on one thread; where
//     the order of two accesses matters, the masking below or a std::atomic_signal_fence keeps it.
//   - The public variables that applications poll are volatile, so that the programs the kernel
//     is for poll soundly too; the kernel reads and writes them as single volatile accesses.
//   - Every read-modify-write and every update of more than one field made from task context
//     runs with the interrupt flag masked, through InterruptsMasked: no tick comes between the
//     read and the write. cli() and sti() are compiler barriers (signal fences).
//   - The one exception is the tick handler's own masking, which spans the stack switch: it
//     masks at the steps where the processor would (A1, S4) and the flag is set again on the
//     other stack, by the task that is resumed or started (resume_new_task, run_new_task).
//   - Fields only the tick handler touches (its working values, NewTask, CurrentTask) and
//     fields only task context writes before the start (TaskID, TaskPriority, FunPtr, ExtStack,
//     with the pending start not yet set) need no more.
using pc::InterruptsMasked;

template <typename T>
inline T get(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T, typename V>
inline void put(T& field, V value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

// Host: a seam for tests, called in the task control operations at the point between checking
// the table and changing it, where a tick could come if the two were not one masked step (a test
// raises one there with the manual clock). Null otherwise.
inline void (*between_check_and_change)() = nullptr;
inline void at_check_done() {
  if (between_check_and_change != nullptr) between_check_and_change();
}

// clockint.cpp: the tick handler, installed on vector 08h by SetNewClock.
void NewClock(pc::RegisterFrame& frame);

// clockint.cpp: the task table as the trace's and the task panel's hooks read it, on the
// processor (task_panel.cpp); and the bytes at the low end of a task's LocStack that its guard
// takes.
const TaskData& task_record(int slot);
bool slot_occupied(int slot);
std::size_t stack_guard_bytes(const TaskData& task);

// timebase.cpp: the accounting of a tick that is not re-entrant (count it, then pass it on to the
// previous timer handler or acknowledge it), and of a re-entrant one (count it, acknowledge it).
void count_tick();
void count_reentrant_tick();

// busy_guards.cpp: the first four guards of the tick handler, tested in their order (DOS busy
// byte, disk, video, serial); true when one of them holds.
bool dos_or_bios_busy();
// The same guards for the trace: 1 DOS, 2 disk, 3 video, 4 serial (the first that holds), or 0.
int busy_guard();
// Save vectors 10h, 13h, 0Ch and 0Bh and install the wrappers; put each back while it still holds
// the kernel's own wrapper.
void hook_service_vectors();
void restore_service_vectors();

}  // namespace clockint_private
