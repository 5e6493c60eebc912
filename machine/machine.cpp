// Power on and off. Power-on on the PC clears the interrupt flag, the BIOS tests memory, fills the
// vector table and its data area, programs the interrupt controller (all lines unmasked) and the
// timer (divisor 0, 18.2 Hz), and DOS puts its own handlers in place; then interrupts are enabled.
//
// Host: power_off() undoes what boot() did to the host process (the timer, the signal handlers,
// the devices on the port bus), so that a test or the kernel's install and remove cycles can boot
// again in the same process.
#include "machine/machine.h"

#include <atomic>
#include <cstring>

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/diagnostics.h"
#include "machine/internal.h"
#include "machine/memory.h"
#include "machine/ports.h"

namespace pc {

namespace {

std::atomic<bool> powered{false};

void reset_devices() {
  internal::reset_ports();
  internal::reset_vectors();
  internal::reset_pic();
  internal::reset_pit();
  internal::reset_keyboard();
  internal::reset_video();
  internal::reset_conio();
  internal::reset_crt();
  internal::attach_pic();
  internal::attach_pit();
  internal::attach_keyboard();
}

}  // namespace

void boot(const BootOptions& options) {
  if (powered.load()) power_off();
  internal::set_cpu_thread();
  internal::reset_cpu();
  std::memset(memory(), 0, kMemorySize);
  reset_devices();
  install_bios();
  install_dos(options.standard_output);
  internal::install_stack_guard_handler();
  internal::install_signals();
  if (options.clock == ClockMode::RealTime && !internal::start_host_timer()) {
    fatal("the host refused a timer for the machine's clock");
  }
  powered.store(true);
  sti();
}

void power_off() {
  cli();
  internal::remove_signals();
  internal::open_stack_guards();
  detach_all_ports();
  powered.store(false);
  internal::clear_cpu_thread();
}

bool powered_on() { return powered.load(); }

}  // namespace pc
