// Power on and off for the hosted PC.
//
// boot() makes the calling thread the processor (the CPU thread), clears memory, puts the BIOS
// and DOS handlers on their vectors, unmasks the interrupt controller, starts the timer at its
// standard rate (18.2 Hz), installs the host signals (in both modes: keys from other threads
// arrive by signal) and, in real-time mode, starts the host timer. power_off() undoes the host
// side (timer, signal handlers), so that a test or a program can boot again.
#pragma once

#include <signal.h>

#include <cstdint>

#include "machine/dos.h"

namespace pc {

enum class ClockMode { Manual, RealTime };

struct BootOptions {
  ClockMode clock = ClockMode::Manual;
  StandardOutput standard_output = StandardOutput::Screen;
};

void boot(const BootOptions& options = {});
void power_off();
bool powered_on();

// The timer and keyboard signals of real-time mode (SIGALRM and SIGUSR1). Threads other than
// the CPU thread must keep both blocked; block_machine_signals() does that for the calling thread.
int timer_signal();
int keyboard_signal();
void block_machine_signals();

// Host: timer and keyboard signals that do not come from the machine itself (another process's
// kill, a foreign timer) are counted here and otherwise ignored.
std::uint64_t outside_signals_ignored();

// Host: timer expirations that the host could not deliver in time (the previous signal was still
// pending), counted since boot. They raise no interrupt: the controller holds one request.
std::uint64_t lost_ticks();

// Host: for benchmarks that drive the timer in manual mode. send_timer_signal() sends the CPU
// thread one timer signal as the machine's own timer would; timer_signal_event() describes a
// host timer (for timer_create) whose signals the machine takes as its timer's.
void send_timer_signal();
sigevent timer_signal_event();

}  // namespace pc
