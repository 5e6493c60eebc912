// The 8253/8254 programmable interval timer, channel 0 (IRQ 0). Ports 40h (channel 0 data) and
// 43h (control word). The rate is 1,193,182 Hz / divisor, a divisor of 0 counting as 65536.
// In real-time mode the divisor sets the interval of a host POSIX timer (CLOCK_MONOTONIC) whose
// signal raises IRQ 0 on the CPU thread. In manual mode nothing fires by itself: a test raises
// each tick with tick(), which is delivered at once when the flag and the controller allow it.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint16_t kPitChannel0Port = 0x40;
inline constexpr std::uint16_t kPitControlPort = 0x43;
inline constexpr std::uint32_t kPitInputHz = 1'193'182;

// The divisor channel 0 counts with now (1 to 65536) and the rate that gives.
std::uint32_t pit_divisor();
double pit_rate_hz();

// Manual mode: one timer tick (raises IRQ 0).
void tick();

// Timer signal deliveries seen by the host since boot (for tests and benchmarks).
std::uint64_t host_timer_signals();

// Host: a probe called on the CPU thread at every timer signal, before IRQ 0 is raised (the host
// runner's status bar counts ticks with it). It runs in signal context: async-signal-safe code
// only. nullptr removes it.
void set_timer_probe(void (*probe)());

}  // namespace pc
