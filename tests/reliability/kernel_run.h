// What the in-process reliability tests share: the machine's real-time clock with the kernel
// installed, tasks that count, and waiting with a deadline (so that a fault fails a test
// instead of hanging it).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "kernel/clockint.h"
#include "machine/bios/bios.h"
#include "machine/chips/cpu.h"
#include "machine/chips/pit.h"
#include "machine/chips/vectors.h"
#include "machine/host/diagnostics.h"
#include "machine/machine.h"

namespace reliability {

// The vectors that the kernel takes over: timer, serial 2, serial 1, video, disk.
inline constexpr std::array<int, 5> kKernelVectors = {0x08, 0x0B, 0x0C, 0x10, 0x13};

inline std::array<pc::Isr, 256> all_vectors() {
  std::array<pc::Isr, 256> v{};
  for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = pc::getvect(i);
  return v;
}

// Slot 0 halts (the other tasks run) until done() holds or the time is up.
template <typename Done>
bool run_until(Done done, double seconds = 10.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    pc::halt();
  }
  return true;
}

// A task that counts in its slot's entry for ever.
inline volatile std::uint64_t counts[kMaxTasks];
inline void counting_task() {
  const std::int16_t me = CurrTaskIndex;
  for (;;) counts[me] = counts[me] + 1;
}

// Starts a task and waits until it has run (a task that ends itself may be reaped already:
// then its kill count shows, which a pending task's does not).
inline std::int16_t start_and_wait(TaskFunc task, std::int16_t priority) {
  std::int16_t slot = -1;
  if (!run_until([&] { return (slot = ActivateTask(task, nullptr, priority)) >= 0; })) return -1;
  if (!run_until([&] { return IsTaskActive(slot) == 1 || IsTaskToBeKilled(slot) != 0; })) return -1;
  return slot;
}

inline bool kill_and_wait(std::int16_t slot) {
  KillTask(slot);
  return run_until([&] { return IsTaskActive(slot) == 0; });
}

}  // namespace reliability
