// The task table, the scheduler, the tick handler and the task control operations.
//
// Up to 32 tasks share the one processor. Slot 0 is the main program, the code that installed the
// kernel; slots 1 to 31 hold tasks registered by ActivateTask. The timer interrupt enters NewClock,
// which counts the tick and, unless DOS, the BIOS or the application forbid it, starts a pending
// task on its own stack or counts down the running task's slice and, when it has run out, switches
// stacks to the task that the round-robin scheduler chooses. A task that is not running is its
// stack: the register frame of the interrupt that took it off the processor lies there.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstring>

#include "kernel/clockint.h"
#include "kernel/clockint_private.h"
#include "kernel/kernel_trace.h"

PC_TICK_STATE volatile std::int16_t NumberOfTasks;
PC_TICK_STATE volatile std::int16_t CurrTaskIndex;
PC_TICK_STATE volatile std::int16_t Semafore;

namespace {

using clockint_private::InterruptsMasked;
using clockint_private::get;
using clockint_private::put;

// --- Task table ---------------------------------------------------------------------------------

TaskData TaskInfo[kMaxTasks];
std::int16_t TaskIndex[kMaxTasks];  // occupancy: 0 free, slot + 1 occupied
// the same occupancy, bit k for slot k, for the scheduler
PC_TICK_STATE std::uint32_t OccupiedSlots;
PC_TICK_STATE TaskData* CurrentTask;              // the task the tick handler interrupted
// the task the tick handler is starting or resuming
PC_TICK_STATE TaskData* NewTask;

std::int16_t TotalTasks;         // registrations made; the source of TaskID
PC_TICK_STATE std::int16_t ActivateNewTask;    // 1 while a registered task waits for its start
// the pending task's slot; also the scheduler's choice
PC_TICK_STATE std::int16_t TaskToActivate;
// the task that last gave up the processor at a slice end
PC_TICK_STATE std::int16_t LastActiveTask;
std::int16_t ActiveTasksNumber;  // cleared by InitializeTaskQueue, otherwise unused

// --- Tick handler working values ----------------------------------------------------------------
// They live in statics, not on the stack, because they must survive the change of stacks: the
// code that sets them before a switch and the code that reads them after it run on different
// stacks, in different invocations of the handler.

PC_TICK_STATE std::int16_t ReEntrancyFlag;  // 1 while the handler does the work of a tick
PC_TICK_STATE std::uint16_t ss;             // stack segment at entry: the interrupted task's frame
// Host: the host address of the interrupted task's register frame
PC_TICK_STATE std::uintptr_t sp;
std::uint16_t taskss;         // stack segment chosen for a task being started
std::uintptr_t tasksp;        // first stack pointer of a task being started

bool valid_slot(std::int16_t slot) { return slot >= 0 && slot < kMaxTasks; }

static_assert(kMaxTasks <= 32, "the occupancy bits are one 32-bit word");

// Occupies or frees a slot: TaskIndex[] and its bit change together. Task context calls it
// masked, the tick handler inside the tick, so the read-modify-write of the bits is never split.
void set_occupied(std::int16_t slot, bool occupied) {
  const std::uint32_t bit = std::uint32_t{1} << slot;
  const std::uint32_t slots = get(OccupiedSlots);
  put(OccupiedSlots, occupied ? slots | bit : slots & ~bit);
  put(TaskIndex[slot], occupied ? slot + 1 : 0);
}

std::int16_t EmptyTaskSlot() {
  for (std::int16_t k = 0; k < kMaxTasks; ++k) {
    if (get(TaskIndex[k]) == 0) return k;
  }
  return -1;
}

std::int16_t LastTaskSlot() {
  for (std::int16_t k = kMaxTasks - 1; k >= 1; --k) {
    if (get(TaskIndex[k]) != 0) return k;
  }
  return 0;
}

// The main program's record is the one without an entry function.
bool is_main_program(const TaskData& task) { return task.FunPtr == nullptr; }

// --- Task stacks --------------------------------------------------------------------------------
//
// Host: the low end of a LocStack is guarded while its task lives. The guard is an inaccessible
// host page (pc::guard_stack): a task that reaches it, or a host signal frame that no longer fits
// above it, faults there at once and the machine stops the program with the slot's message,
// before anything outside the stack area has changed. A pattern in the lowest bytes, checked at
// each switch, would not do: one signal frame of the host (several kilobytes with wide vector
// registers) is pushed past any fixed pattern before a check can see it. On a host whose pages
// are too large for a guard inside LocStack, the pattern is the fallback, sized from the host's
// signal frame. The main program runs on the processor's own stack, and an ExtStack has no known
// low end, so neither has a guard.

bool has_guarded_stack(const TaskData& task) {
  return !is_main_program(task) && task.ExtStack == nullptr;
}

pc::StackArea own_stack(TaskData& task) { return {task.LocStack, sizeof task.LocStack}; }

constexpr std::uint8_t kGuardByte = 0xA5;
PC_TICK_STATE bool patterned[kMaxTasks];  // the slot's guard is the fallback pattern

std::size_t pattern_bytes() {
  static const std::size_t bytes = [] {
    const std::size_t wanted = 2 * pc::host_signal_frame_bytes() + 4096;
    return wanted < kLocStackBytes / 4 ? wanted : kLocStackBytes / 4;
  }();
  return bytes;
}

void write_stack_guard(TaskData& task) {
  if (!has_guarded_stack(task)) return;
  char text[48];
  std::snprintf(text, sizeof text, "task stack overflow in slot %d", task.TaskIndex);
  if (pc::guard_stack(own_stack(task), text)) return;
  patterned[task.TaskIndex] = true;
  std::memset(task.LocStack, kGuardByte, pattern_bytes());
}

// Stops the program when the task that leaves the processor has overwritten its pattern guard.
// Out of line: the usual switch, between stacks guarded by pages, only tests the slot's flag.
[[gnu::noinline]] void check_stack_pattern(const TaskData& task) {
  if (!has_guarded_stack(task)) return;
  // Host: a stack that has grown into its guard has live frames there, whose redzones the
  // address sanitizer watches; they are released first, so that the comparison can read them
  // and the program stops with its own message.
  pc::forget_stack({const_cast<std::uint8_t*>(task.LocStack), pattern_bytes()});
  for (std::size_t k = 0; k < pattern_bytes(); ++k) {
    if (task.LocStack[k] == kGuardByte) continue;
    char text[48];
    std::snprintf(text, sizeof text, "task stack overflow in slot %d", task.TaskIndex);
    pc::fatal(text);
  }
}

void check_stack_guard(const TaskData& task) {
  if (patterned[task.TaskIndex]) check_stack_pattern(task);
}

void NullTask(std::int16_t tasknumber) {
  TaskData& task = TaskInfo[tasknumber];
  // Host: a reaped task's abandoned frames are forgotten and its guard opened before its stack is
  // wiped for reuse.
  pc::forget_stack(own_stack(task));
  pc::unguard_stack(own_stack(task));
  patterned[tasknumber] = false;
  std::memset(&task, 0, sizeof task);
  set_occupied(tasknumber, false);
}

// Host: the bounds of the main program's stack, taken once when it is registered as slot 0
// (asking the host for them at every switch would cost more than the switch itself).
pc::StackArea main_program_stack;

pc::StackArea stack_area(TaskData& task) {
  if (is_main_program(task)) return main_program_stack;
  if (task.ExtStack != nullptr) return {};
  return own_stack(task);
}

// Host: a new task's first stack pointer is the end of its stack area aligned down to 16 bytes,
// as the host ABI requires, not the area's last byte.
std::uintptr_t first_stack_pointer(TaskData& task) {
  auto top = reinterpret_cast<std::uintptr_t>(task.LocStack + sizeof task.LocStack);
  if (task.ExtStack != nullptr) top = reinterpret_cast<std::uintptr_t>(task.ExtStack);
  return top & ~std::uintptr_t{15};
}

// --- Scheduler ----------------------------------------------------------------------------------

// An occupied slot may run unless it is suspended or asleep.
bool runnable(std::int16_t k) {
  return get(TaskInfo[k].SuspendTask) == 0 && get(TaskInfo[k].SleepTimer) == 0;
}

// The first runnable slot among `slots` in the circular order after `current`, or -1: the bits
// are turned so that the slot after current comes first.
std::int16_t next_runnable(std::uint32_t slots, std::int16_t current) {
  const int first = (current + 1) % 32;
  for (std::uint32_t turned = std::rotr(slots, first); turned != 0; turned &= turned - 1) {
    const auto k = static_cast<std::int16_t>((__builtin_ctz(turned) + first) % 32);
    if (runnable(k)) return k;
  }
  return -1;
}

// Host: whether some slot may still have a sleep count. Every record lies in pages of its own
// (its stack is inside it), so visiting all of them at every scheduling decision costs a cold
// cache line and a page walk per slot; with nobody asleep, the usual case, the countdown is
// skipped. Set by SetTaskSleep, cleared by the countdown that finds no count left.
PC_TICK_STATE bool someone_sleeps;

// One scheduling decision: count every occupied slot's sleep down, then take the first eligible
// slot after the running one in the circular order; the running slot when there is none. Only
// occupied slots are visited: their bits, from the running slot's onward and round.
std::int16_t NextTask() {
  const std::uint32_t occupied = get(OccupiedSlots);
  if (someone_sleeps) {
    bool still_asleep = false;
    for (std::uint32_t slots = occupied; slots != 0; slots &= slots - 1) {
      const int k = __builtin_ctz(slots);
      const std::uint32_t sleep = get(TaskInfo[k].SleepTimer);
      if (sleep != 0) {
        put(TaskInfo[k].SleepTimer, sleep - 1);
        still_asleep = still_asleep || sleep - 1 != 0;
      }
    }
    someone_sleeps = still_asleep;
  }
  const std::int16_t current = CurrTaskIndex;
  const std::int16_t next = next_runnable(occupied & ~(std::uint32_t{1} << current), current);
  return next < 0 ? current : next;
}

// --- Tick handler -------------------------------------------------------------------------------
//
// How a switch works. Every interrupted task has its register frame on its own stack, inside the
// invocation of NewClock that took it off the processor. switch_stack (S7) stores the stack
// pointer of the running invocation in the leaving task's TaskSP and loads the TaskSP of the
// chosen task, so the call returns not here but in that task's own earlier invocation of NewClock,
// at its S7 or at its A5 (start_on_stack returns the same way into a task that was interrupted
// when another task was started). Some other tick's S1 to S7 chose the task; the code after either
// call therefore knows it only from the statics, and performs S8 to S10 for NewTask, then the
// common exit, and returns from the handler into the resumed task's interrupted code. Nothing
// that lives in this invocation's locals may be used after the switch.
//
// Host: TaskSP is the exact host stack pointer that switch_stack stored, a few host frames below
// the register frame whose address was taken in `sp`; TaskSS is the model's data segment.

// S8 to S10, on the stack of the task that has just been given the processor.
PC_TICK_CODE void resume_new_task() {
  CurrTaskIndex = NewTask->TaskIndex;                                   // S8
  clockint_trace::runs(NewTask->TaskIndex);
  put(NewTask->TaskTimer, NewTask->TaskPriority);                       // S9
  put(ReEntrancyFlag, 0);                                               // S10
  pc::sti();
}

// A6 to A11, on the new task's own stack. Should the entry function return, the task counts as
// having killed itself: it is marked for killing and waits to be reaped like any killed task.
[[noreturn]] void run_new_task() {
  put(NewTask->TaskTimer, NewTask->TaskPriority);                          // A6
  put(NewTask->Active, 1);                                                 // A7
  CurrTaskIndex = get(TaskToActivate);                                     // A8
  clockint_trace::started(NewTask->TaskIndex, NewTask->FunPtr);
  put(ActivateNewTask, 0);                                                 // A9
  put(ReEntrancyFlag, 0);                                                  // A10
  const TaskFunc entry = NewTask->FunPtr;  // read before a later tick changes NewTask
  pc::sti();                                                               // A11
  entry();
  KillTask(CurrTaskIndex);
  for (;;) pc::halt();
}

// A1 to A5: the interrupted task becomes Ready and the pending task starts on its own stack.
// Out of line, as is choose_and_switch: the usual tick calls neither and, without them, keeps no
// values in saved registers.
[[gnu::noinline]] void start_pending_task() {
  pc::cli();                                                  // A1
  NewTask = &TaskInfo[get(TaskToActivate)];                   // A2
  taskss = pc::kDataSegment;                                  // A3
  tasksp = first_stack_pointer(*NewTask);
  check_stack_guard(*CurrentTask);
  CurrentTask->TaskSS = ss;                                   // A4
  put(CurrentTask->TaskSP, sp);
  write_stack_guard(*NewTask);
  pc::start_on_stack(&CurrentTask->TaskSP, tasksp, stack_area(*NewTask), run_new_task);  // A5
  resume_new_task();  // back here only when a later slice end resumes the interrupted task
}

// Host: the chosen task's saved context, its frames down to the switch and the host's signal
// frame above them, has gone cold while the other tasks ran, and so has the head of its record
// (the fields before LocStack lie 64 KiB below the others). Asked for at once, these cache lines
// arrive while the switch goes on, instead of one by one on the way back into the task. A
// prefetch never faults, so the end of the area may lie past the task's stack.
constexpr std::size_t kSavedContextBytes = 4096;

void prefetch_saved_context(const TaskData& task) {
  __builtin_prefetch(&task.Active);
  const auto* context = reinterpret_cast<const char*>(get(task.TaskSP));
  for (std::size_t offset = 0; offset < kSavedContextBytes; offset += 64) {
    __builtin_prefetch(context + offset);
  }
}

// S1 to S10: the slice has ended; choose the next task and switch to it.
[[gnu::noinline]] PC_TICK_CODE void choose_and_switch() {
  const std::int16_t next = NextTask();
  put(TaskToActivate, next);                                  // S1
  if (next == CurrTaskIndex) {                                // S2
    put(CurrentTask->TaskTimer, CurrentTask->TaskPriority);
    return;
  }
  prefetch_saved_context(TaskInfo[next]);
  LastActiveTask = CurrTaskIndex;                             // S3
  pc::cli();                                                  // S4
  check_stack_guard(*CurrentTask);
  std::uintptr_t* save_sp = &CurrentTask->TaskSP;
  if (get(CurrentTask->KillTask) != 0) {                      // S5: reap; its stack is abandoned
    set_occupied(CurrTaskIndex, false);
    put(CurrentTask->Active, 0);
    put(CurrentTask->TaskTimer, 0);
    NumberOfTasks = static_cast<std::int16_t>(NumberOfTasks - 1);
    clockint_trace::reaped(CurrTaskIndex, NumberOfTasks);
    save_sp = nullptr;
  } else {
    CurrentTask->TaskSS = ss;
    put(CurrentTask->TaskSP, sp);
  }
  NewTask = &TaskInfo[next];                                  // S6
  pc::switch_stack(save_sp, get(NewTask->TaskSP), stack_area(*NewTask));  // S7
  resume_new_task();                                          // S8 to S10
}

// Steps 9 to 11: count the running task's slice; a suspend or kill request ends it now.
void count_slice() {
  std::uint16_t left = get(CurrentTask->TaskTimer);
  if (get(CurrentTask->Active) == 0 || left == 0) return;
  if (get(CurrentTask->SuspendTask) != 0 || get(CurrentTask->KillTask) != 0) left = 1;
  left = static_cast<std::uint16_t>(left - 1);
  put(CurrentTask->TaskTimer, left);
  if (left != 0) return;
  choose_and_switch();
}

// Step 6: the guards, in their order. Only when none holds may a task be started or switched.
bool switching_allowed(std::int16_t current) {
  return !clockint_private::dos_or_bios_busy() && Semafore == 0 && NumberOfTasks > 1 &&
         valid_slot(current);
}

}  // namespace

namespace clockint_private {

PC_TICK_CODE void NewClock(pc::RegisterFrame& frame) {
  if (get(ReEntrancyFlag) != 0) {                             // 2: a tick inside a tick
    count_reentrant_tick();
    return;
  }
  pc::cli();                                                  // 3: still masked from the entry
  ss = pc::kDataSegment;
  sp = reinterpret_cast<std::uintptr_t>(&frame);
  pc::sti();
  put(ReEntrancyFlag, 1);                                     // 4
  count_tick();                                               // 5
  clockint_trace::tick();
  const std::int16_t current = CurrTaskIndex;  // no task code runs in the tick to change it
  if (switching_allowed(current)) {                           // 6
    CurrentTask = &TaskInfo[current];                         // 7
    if (get(ActivateNewTask) != 0 && valid_slot(get(TaskToActivate))) {  // 8
      start_pending_task();
    } else {
      count_slice();                                          // 9 to 11
    }
  }
  pc::cli();                                                  // 12
  put(ReEntrancyFlag, 0);
}  // 13: return through the frame, whose flags (IRET) set IF again and let a waiting request in

}  // namespace clockint_private

// --- Task table operations ----------------------------------------------------------------------

// Also clears a pending start: the slot it names has just been emptied, and a start left
// pending would refuse every later ActivateTask and start an empty record at the next tick.
void InitializeTaskQueue() {
  InterruptsMasked masked;
  for (std::int16_t k = 0; k < kMaxTasks; ++k) NullTask(k);
  put(ActivateNewTask, 0);
  put(TaskToActivate, 0);
  ActiveTasksNumber = 0;
  NumberOfTasks = 0;
  TotalTasks = 0;
}

std::int16_t SetInitialTask() {
  InterruptsMasked masked;
  NullTask(0);
  TaskData& task = TaskInfo[0];
  task.TaskIndex = 0;
  TotalTasks += 1;
  task.TaskID = TotalTasks;
  task.FunPtr = nullptr;
  task.ExtStack = nullptr;
  task.TaskPriority = 4;
  task.TaskClass = 2;
  put(task.Active, 1);
  set_occupied(0, true);
  CurrTaskIndex = 0;
  NumberOfTasks = static_cast<std::int16_t>(NumberOfTasks + 1);
  main_program_stack = pc::cpu_thread_stack();
  return 0;
}

// --- Task control -------------------------------------------------------------------------------
//
// Every operation that changes the table is one masked step from its checks to its last write,
// so that two tasks calling at once (one preempted between its check and its change) never both
// act on what only one of them saw: two starts never take one slot, a count never drops below
// zero, and NumberOfTasks never counts a task that is not there.

void SemaforeHeld::change(std::int16_t by) {
  InterruptsMasked masked;
  Semafore = static_cast<std::int16_t>(Semafore + by);
}

std::int16_t ActivateTask(TaskFunc FunPtr, void* ExtStack, std::int16_t Priority) {
  using clockint_trace::refused;
  using Why = pc::trace::StartRefusal;
  // A task without an entry function could only crash at start.
  if (FunPtr == nullptr) return refused(Why::NoEntry);
  InterruptsMasked masked;  // the check and the claim of the slot are one step
  if (get(ActivateNewTask) != 0) return refused(Why::Pending);
  if (NumberOfTasks >= kMaxTasks) return refused(Why::TableFull);
  const std::int16_t slot = EmptyTaskSlot();
  if (slot == -1) return refused(Why::TableFull);
  clockint_private::at_check_done();
  NullTask(slot);
  TaskData& task = TaskInfo[slot];
  task.TaskIndex = slot;
  TotalTasks += 1;
  task.TaskID = TotalTasks;
  task.FunPtr = FunPtr;
  task.ExtStack = ExtStack;
  task.TaskPriority = Priority;
  task.TaskClass = 0;
  set_occupied(slot, true);
  NumberOfTasks = static_cast<std::int16_t>(NumberOfTasks + 1);
  put(TaskToActivate, slot);
  put(ActivateNewTask, 1);
  clockint_trace::registered(NumberOfTasks);
  return slot;
}

namespace {

// One more request in a count; a count at its top stays there.
void count_up(std::int16_t& count) {
  const std::int16_t value = get(count);
  if (value < INT16_MAX) put(count, value + 1);
}

// One fewer; a count of zero stays zero.
void count_down(std::int16_t& count) {
  const std::int16_t value = get(count);
  clockint_private::at_check_done();
  if (value > 0) put(count, value - 1);
}

}  // namespace

void KillTask(std::int16_t taskindex) {
  if (taskindex <= 0 || taskindex >= kMaxTasks) return;
  InterruptsMasked masked;
  count_up(TaskInfo[taskindex].KillTask);
  clockint_trace::killed(taskindex, TaskInfo[taskindex]);
}

void SuspendTask(std::int16_t taskindex) {
  if (!valid_slot(taskindex)) return;
  InterruptsMasked masked;
  count_up(TaskInfo[taskindex].SuspendTask);
  clockint_trace::suspended(taskindex, TaskInfo[taskindex].SuspendTask);
}

void UnSuspendTask(std::int16_t taskindex) {
  if (!valid_slot(taskindex)) return;
  InterruptsMasked masked;
  count_down(TaskInfo[taskindex].SuspendTask);
  clockint_trace::resumed(taskindex, TaskInfo[taskindex].SuspendTask);
}

// The scheduler counts SleepTimer down inside the timer interrupt; masking makes the 32-bit write
// and read whole with respect to that decrement.
void SetTaskSleep(std::int16_t taskindex, std::uint32_t sleeptime) {
  if (!valid_slot(taskindex)) return;
  InterruptsMasked masked;
  put(TaskInfo[taskindex].SleepTimer, sleeptime);
  if (sleeptime != 0) someone_sleeps = true;
  clockint_trace::sleep_set(taskindex, sleeptime);
}

void SuspendAllTasks() {
  InterruptsMasked masked;
  for (std::int16_t k = 1; k < kMaxTasks; ++k) {
    if (get(TaskIndex[k]) != 0) count_up(TaskInfo[k].SuspendTask);
    if (get(TaskIndex[k]) != 0) clockint_trace::suspended(k, TaskInfo[k].SuspendTask);
  }
}

void UnSuspendAllTasks() {
  InterruptsMasked masked;
  for (std::int16_t k = 1; k < kMaxTasks; ++k) {
    if (get(TaskIndex[k]) != 0) count_down(TaskInfo[k].SuspendTask);
    if (get(TaskIndex[k]) != 0) clockint_trace::resumed(k, TaskInfo[k].SuspendTask);
  }
}

std::int16_t LastTaskIndex() { return LastTaskSlot(); }

std::int16_t GetTaskTimer(std::int16_t taskindex) {
  if (!valid_slot(taskindex)) return -1;
  return static_cast<std::int16_t>(get(TaskInfo[taskindex].TaskTimer));
}

std::int32_t GetTaskSleepTimer(std::int16_t taskindex) {
  if (!valid_slot(taskindex)) return -1;
  InterruptsMasked masked;
  return static_cast<std::int32_t>(get(TaskInfo[taskindex].SleepTimer));
}

std::int16_t IsTaskSuspended(std::int16_t taskindex) {
  return valid_slot(taskindex) ? get(TaskInfo[taskindex].SuspendTask) : std::int16_t{-1};
}

std::int16_t IsTaskActive(std::int16_t taskindex) {
  return valid_slot(taskindex) ? get(TaskInfo[taskindex].Active) : std::int16_t{-1};
}

std::int16_t IsTaskToBeKilled(std::int16_t taskindex) {
  return valid_slot(taskindex) ? get(TaskInfo[taskindex].KillTask) : std::int16_t{-1};
}

// --- For the trace and the task panel -----------------------------------------------------------

namespace clockint_private {

const TaskData& task_record(int slot) { return TaskInfo[slot]; }
bool slot_occupied(int slot) {
  return valid_slot(static_cast<std::int16_t>(slot)) && get(TaskIndex[slot]) != 0;
}
std::size_t stack_guard_bytes(const TaskData& task) {
  if (patterned[task.TaskIndex]) return pattern_bytes();
  return pc::stack_guard_reach({const_cast<std::uint8_t*>(task.LocStack), sizeof task.LocStack});
}

}  // namespace clockint_private
