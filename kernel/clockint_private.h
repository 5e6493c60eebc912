// What the files of the task kernel share with each other and with nobody else. The state itself
// stays file-local; the files meet only through these functions.
//
//   clockint.cpp     task table, scheduler, tick handler, task control
//   timebase.cpp     Timer, the timer rate, tick accounting, installing the tick handler
//   busy_guards.cpp  DOS's busy byte and the video, disk and serial-port wrappers
//   setup.cpp        installing and removing the whole kernel
#pragma once

#include <cstddef>

#include "kernel/clockint.h"
#include "machine/pc.h"

namespace clockint_private {

// A masking window: interrupts are masked for the object's life, and the flag is put back as it
// was found, so a window opened with interrupts already masked leaves them masked.
class InterruptsMasked {
 public:
  InterruptsMasked() : were_enabled_(pc::interrupts_enabled()) { pc::cli(); }
  ~InterruptsMasked() {
    if (were_enabled_) pc::sti();
  }
  InterruptsMasked(const InterruptsMasked&) = delete;
  InterruptsMasked& operator=(const InterruptsMasked&) = delete;

 private:
  bool were_enabled_;
};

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
