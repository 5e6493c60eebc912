// Host: the task kernel's hooks into the scheduling trace (machine/trace.h) and into the task
// panel's figures (kernel/task_panel.h). Each is one line at its place in the kernel; with
// tracing and the panel off it costs one load and one predictable branch.
#pragma once

#include <cstdint>

#include "kernel/clockint.h"
#include "machine/host/trace.h"

namespace clockint_trace {

using pc::trace::Kind;

// Slow paths, out of line (task_panel.cpp), also when the whole program is optimised as one:
// they also feed the task panel's counters, and in line they would cost the tick handler saved
// registers at every tick.
[[gnu::noinline]] void tick_seen();
[[gnu::noinline]] void slot_runs(int slot);

// Slot `slot` takes the processor.
inline void runs(int slot) {
  if (pc::trace::on()) slot_runs(slot);
}
// The task in `slot` has been started with `entry` (and takes the processor).
inline void started(int slot, TaskFunc entry) {
  if (!pc::trace::on()) return;
  pc::trace::note(Kind::Start, slot, 0, reinterpret_cast<std::uintptr_t>(entry));
  slot_runs(slot);
}
inline void reaped(int slot, std::int16_t tasks) {
  pc::trace::note(Kind::Reaped, slot);
  pc::trace::note(Kind::Tasks, -1, static_cast<std::uint16_t>(tasks));
}
inline void registered(std::int16_t tasks) {
  pc::trace::note(Kind::Tasks, -1, static_cast<std::uint16_t>(tasks));
}
// ActivateTask refuses: the result it returns.
inline std::int16_t refused(pc::trace::StartRefusal why) {
  pc::trace::note(Kind::StartRefused, -1, static_cast<std::uint16_t>(why));
  return -1;
}
inline void killed(int slot, const TaskData& task) {
  pc::trace::note(Kind::KillRequested, slot, static_cast<std::uint16_t>(task.KillTask));
}
inline void suspended(int slot, std::int16_t count) {
  pc::trace::note(Kind::Suspended, slot, static_cast<std::uint16_t>(count));
}
inline void resumed(int slot, std::int16_t count) {
  pc::trace::note(Kind::Resumed, slot, static_cast<std::uint16_t>(count));
}
inline void sleep_set(int slot, std::uint32_t ticks) {
  pc::trace::note(Kind::SleepSet, slot, 0, ticks);
}
// A timer interrupt has been counted; a guard that holds is noted with it.
inline void tick() {
  if (pc::trace::on()) tick_seen();
}

}  // namespace clockint_trace
