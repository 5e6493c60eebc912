// Host: what the program's kernel tells the host about its tasks, for the front end's task panel.
// The kernel publishes a view of its task table from the processor (inside its tick, and when the
// host parks the processor), and the front end reads the last view from its own thread: a
// consistent copy under a sequence lock, taken without stopping the processor. Nothing of it
// enters the PC's memory. The kernel publishes only while the panel is shown
// (pc::trace::set_watching), so a hidden panel costs the one branch of the trace's hooks.
#pragma once

#include <cstdint>

namespace pc {

enum class TaskState : std::uint8_t { Running, Ready, Starting, Suspended, Sleeping, ToBeKilled };

struct TaskRow {
  std::int8_t slot = 0;
  TaskState state = TaskState::Ready;
  std::int16_t suspend_count = 0;
  std::int16_t kill_requests = 0;
  std::int16_t slice = 0;          // the slice's length in ticks
  std::uint16_t ticks_left = 0;    // of the current slice
  std::uint32_t sleep_ticks = 0;   // scheduling decisions left asleep
  std::uint64_t ticks_held = 0;    // ticks on which the slot held the processor (a running sum)
  std::uint64_t switches_in = 0;   // times it was given the processor (a running sum)
  std::int64_t stack_used = -1;    // bytes of its stack ever used, -1 when not known
  std::uint32_t stack_size = 0;
  std::uint64_t entry = 0;         // the entry function's address, 0 for the main program
};

inline constexpr int kTaskViewRows = 32;

struct TaskView {
  std::uint64_t ns = 0;            // when it was taken (CLOCK_MONOTONIC)
  std::uint64_t ticks = 0;         // timer ticks the kernel saw while watched (a running sum)
  std::uint64_t generation = 0;    // grows with every view published; 0: none yet
  int rows = 0;
  TaskRow row[kTaskViewRows];
};

// CPU thread (signal context included): publish a view. A publish that finds another one under
// way on the same thread leaves the work to it.
void publish_task_view(const TaskView& view);
// Any thread: the last view published.
TaskView task_view();

// The program's publisher, which the machine calls (on the CPU thread) when the host parks the
// processor, so that the panel shows the state at the park. Async-signal-safe code only.
void set_task_view_publisher(void (*publisher)());
void run_task_view_publisher();

}  // namespace pc
