// Sizes of the task kernel: the number of task slots and the size of a task's own stack.
#pragma once

#include <cstddef>

// Slots 0 to 31; slot 0 is the main program.
inline constexpr int kMaxTasks = 32;

// Host: a task's own stack (LocStack) is 64 KiB, not 512 bytes. The host pushes its whole signal
// frame (several kilobytes) on the interrupted stack, and the tick handler, the previous timer
// handler and the scheduler run on it as well.
inline constexpr std::size_t kLocStackBytes = 64 * 1024;

// Host: the lowest host page of every LocStack is made inaccessible while its task lives, so that
// a task running off the low end of its stack, or a host signal frame that no longer fits above
// the guard, stops the program at once. LocStack is aligned to a 4 KiB boundary: on a host with
// 4 KiB pages the guard is exactly its lowest page; with larger pages it is the first whole page.
inline constexpr std::size_t kLocStackAlignment = 4096;
