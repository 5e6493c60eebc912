// Host: pausing the processor from outside. The host (a key of the front end, the key script)
// parks the processor's thread: no task code and no interrupt handler runs, the timer is stopped,
// so no tick is lost and none is counted, and the screen and the kernel's task view are published
// as they stand at the park. Stepping lets it run until exactly N timer interrupts have been
// delivered (N periods of its timer, or more where the host kept the processor thread from
// taking a period's interrupt before the next) and parks it again; resuming lets it go on. Keys
// typed meanwhile wait in the keyboard controller, as on a machine whose processor is held.
//
// The park happens inside the machine's own signal handlers on the processor's thread, with the
// machine's signals blocked: a wake-up asks for it, and a timer signal that finds a step's ticks
// used up parks before its tick is delivered (that tick is delivered when the processor goes on).
#pragma once

#include <atomic>
#include <cstdint>

namespace pc {

// Any thread. pause_processor() returns once the processor is parked (or at once when the
// machine is not running in real time, or is parked already).
void pause_processor();
void resume_processor();
// While parked: run for `ticks` timer periods, then park again (returns at once; see
// wait_until_parked). Not parked: does nothing.
void step_processor(std::uint32_t ticks);
bool processor_paused();
// Waits until the processor is parked with no step under way: false after `limit_ms`, or when
// it is not held at all.
bool wait_until_parked(int limit_ms);

namespace internal {
// From the machine's signal lines, first thing, once their look at their rare work
// (internal.h, signal_line_extras) found the host holding the processor: park when asked to.
void park_as_asked();
}  // namespace internal

}  // namespace pc
