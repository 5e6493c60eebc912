// Power on and off for the hosted PC.
//
// boot() makes the calling thread the processor (the CPU thread), clears memory, puts the BIOS
// and DOS handlers on their vectors, unmasks the interrupt controller, starts the timer at its
// standard rate (18.2 Hz), installs the host signals (in both modes: keys from other threads
// arrive by signal) and, in real-time mode, starts the host timer. power_off() undoes the host
// side (timer, signal handlers), so that a test or a program can boot again.
#pragma once

#include <cstdint>

#include "machine/dos/dos.h"
#include "machine/host/host_signals.h"

namespace pc {

enum class ClockMode { Manual, RealTime };

struct BootOptions {
  ClockMode clock = ClockMode::Manual;
  StandardOutput standard_output = StandardOutput::Screen;
};

void boot(const BootOptions& options = {});
void power_off();
bool powered_on();

}  // namespace pc
