// Sizes of the task kernel: the number of task slots and the size of a task's own stack.
#pragma once

#include <cstddef>

// Slots 0 to 31; slot 0 is the main program.
inline constexpr int kMaxTasks = 32;

// Host: a task's own stack (LocStack) is 64 KiB, not 512 bytes. The host pushes its whole signal
// frame (several kilobytes) on the interrupted stack, and the tick handler, the previous timer
// handler and the scheduler run on it as well.
inline constexpr std::size_t kLocStackBytes = 64 * 1024;

// Host: the lowest bytes of every LocStack hold a guard pattern, written when the task is started
// and checked whenever the task leaves the processor; a broken pattern stops the program.
inline constexpr std::size_t kStackGuardBytes = 1024;
