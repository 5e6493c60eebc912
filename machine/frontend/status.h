// The host status bar's figures. The machine knows nothing of the program's kernel, so the
// program publishes its own figures here and the front end shows them in the spare terminal row
// under the 80 x 25 screen (when the terminal has one). None of it enters the PC's screen.
//
// How a program uses it (the console does this at start-up):
//   void count_tick() { pc::note_tick(tasks_now, slot_0_is_running); }
//   pc::set_tick_probe(&count_tick);
// The machine's timer signal path calls the probe on the CPU thread at every timer interrupt,
// before the interrupt is delivered, so "slot 0 is running" means slot 0 held the processor when
// the tick came. The probe runs in signal context: it may only read plain program state and call
// note_tick (lock-free, async-signal-safe); never the BIOS, DOS or the console library.
#pragma once

#include <cstdint>

namespace pc {

using TickProbe = void (*)();

// Register (or, with nullptr, remove) the probe. Safe from any thread. (It rides on the
// timer's host probe, pit.h set_timer_probe.)
void set_tick_probe(TickProbe probe);

// From the probe: one tick seen, the number of tasks now, and whether slot 0 (the program's
// main task) held the processor. Async-signal-safe.
void note_tick(std::uint16_t tasks, bool main_task_ran);

// Any thread (the front end): the running totals since start. The front end turns two samples
// into ticks per second and the main task's share of the processor.
struct TickCounts {
  std::uint64_t ticks = 0;       // ticks noted
  std::uint64_t main_ticks = 0;  // of those, ticks on which slot 0 held the processor
  std::uint16_t tasks = 0;       // tasks at the last tick
};
TickCounts tick_counts();

}  // namespace pc
