// Host: the slow paths of the kernel's trace hooks (kernel_trace.h), and the view of the task
// table that the kernel publishes for the host's task panel (machine/task_view.h) while the panel
// is shown. Everything here runs on the processor, inside the tick handler or the host's park.
#include <time.h>

#include <cstring>

#include "kernel/clockint_private.h"
#include "kernel/kernel_trace.h"
#include "machine/host/task_view.h"

namespace {

using pc::trace::Kind;

constexpr std::int64_t kPublishIntervalNs = 100'000'000;

// Running sums while the panel watches (the panel turns them into rates).
std::uint64_t ticks_seen;
std::uint64_t ticks_held[kMaxTasks];
std::uint64_t switches_in[kMaxTasks];
std::int64_t stack_used[kMaxTasks];
const void* stack_entry[kMaxTasks];  // the entry function stack_used was measured for
int next_stack_scan;
std::int64_t last_publish_ns;
bool publisher_registered;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

bool watching() {
  return (pc::trace::detail::listeners.load(std::memory_order_relaxed) &
          pc::trace::detail::kWatching) != 0;
}

// Bytes of a LocStack ever used: the stack is cleared when its slot is registered and grows
// down, so the lowest byte that is no longer zero marks its deepest use. The guard at the low
// end is never read.
std::int64_t measure_stack(const TaskData& task) {
  const std::uint8_t* low = task.LocStack + clockint_private::stack_guard_bytes(task);
  const std::uint8_t* high = task.LocStack + sizeof task.LocStack;
  const std::uint8_t* p = low;
  while (p + 8 <= high) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word != 0) break;
    p += 8;
  }
  while (p < high && *p == 0) ++p;
  return high - p;
}

// One slot's stack a tick, in turn: a whole scan of all 31 would cost the tick too much.
void scan_one_stack() {
  for (int tries = 0; tries < kMaxTasks; ++tries) {
    const int slot = next_stack_scan;
    next_stack_scan = (next_stack_scan + 1) % kMaxTasks;
    if (slot == 0 || !clockint_private::slot_occupied(slot)) continue;
    const TaskData& task = clockint_private::task_record(slot);
    if (task.ExtStack != nullptr || task.Active == 0) continue;
    stack_used[slot] = measure_stack(task);
    stack_entry[slot] = reinterpret_cast<const void*>(task.FunPtr);
    return;
  }
}

pc::TaskState state_of(const TaskData& task, int slot) {
  if (task.KillTask != 0) return pc::TaskState::ToBeKilled;
  if (slot == CurrTaskIndex) return pc::TaskState::Running;
  if (task.Active == 0) return pc::TaskState::Starting;
  if (task.SuspendTask != 0) return pc::TaskState::Suspended;
  if (task.SleepTimer != 0) return pc::TaskState::Sleeping;
  return pc::TaskState::Ready;
}

void publish_view() {
  pc::TaskView view;
  view.ns = static_cast<std::uint64_t>(monotonic_ns());
  view.ticks = ticks_seen;
  for (int slot = 0; slot < kMaxTasks; ++slot) {
    if (!clockint_private::slot_occupied(slot)) continue;
    const TaskData& task = clockint_private::task_record(slot);
    pc::TaskRow& row = view.row[view.rows++];
    row.slot = static_cast<std::int8_t>(slot);
    row.state = state_of(task, slot);
    row.suspend_count = task.SuspendTask;
    row.kill_requests = task.KillTask;
    row.slice = task.TaskPriority;
    row.ticks_left = task.TaskTimer;
    row.sleep_ticks = task.SleepTimer;
    row.ticks_held = ticks_held[slot];
    row.switches_in = switches_in[slot];
    row.entry = reinterpret_cast<std::uintptr_t>(task.FunPtr);
    const bool own_stack = slot != 0 && task.ExtStack == nullptr;
    row.stack_size = own_stack ? static_cast<std::uint32_t>(sizeof task.LocStack) : 0;
    row.stack_used = own_stack && stack_entry[slot] == reinterpret_cast<const void*>(task.FunPtr)
                         ? stack_used[slot]
                         : -1;
  }
  pc::publish_task_view(view);
}

}  // namespace

namespace clockint_trace {

void slot_runs(int slot) {
  pc::trace::note(Kind::Run, slot);
  if (watching() && slot >= 0 && slot < kMaxTasks) switches_in[slot] += 1;
}

void tick_seen() {
  if (pc::trace::recording()) {
    pc::trace::note(Kind::Tick, CurrTaskIndex);
    // Only a tick that could have switched counts as held off: with one task there is nothing
    // to switch to.
    if (NumberOfTasks > 1) {
      const int guard = clockint_private::busy_guard();
      if (guard != 0) {
        pc::trace::note(Kind::HeldOff, CurrTaskIndex, static_cast<std::uint16_t>(guard));
      } else if (Semafore != 0) {
        pc::trace::note(Kind::HeldOff, CurrTaskIndex,
                        static_cast<std::uint16_t>(pc::trace::Guard::Semaphore));
      }
    }
  }
  if (!watching()) return;
  if (!publisher_registered) {
    publisher_registered = true;
    pc::set_task_view_publisher(publish_view);
  }
  ticks_seen += 1;
  if (CurrTaskIndex >= 0 && CurrTaskIndex < kMaxTasks) ticks_held[CurrTaskIndex] += 1;
  scan_one_stack();
  const std::int64_t now = monotonic_ns();
  if (now - last_publish_ns >= kPublishIntervalNs) {
    last_publish_ns = now;
    publish_view();
  }
}

}  // namespace clockint_trace
