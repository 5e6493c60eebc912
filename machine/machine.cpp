// Power on and off. Power-on on the PC clears the interrupt flag, the BIOS tests memory, fills the
// vector table and its data area, programs the interrupt controller (all lines unmasked) and the
// timer (divisor 0, 18.2 Hz), and DOS puts its own handlers in place; then interrupts are enabled.
// Here, too, the board's lines that run upward are connected: the host's signals to the chips, and
// DOS's terminate to the C runtime's exit() (machine/README.md).
//
// Host: power_off() undoes what boot() did to the host process (the timer, the signal handlers,
// the devices on the port bus), so that a test or the kernel's install and remove cycles can boot
// again in the same process.
#include "machine/machine.h"

#include <atomic>
#include <cstring>

#include "machine/bios/bios.h"
#include "machine/chips/cpu.h"
#include "machine/chips/internal.h"
#include "machine/chips/memory.h"
#include "machine/chips/pic.h"
#include "machine/chips/ports.h"
#include "machine/chips/processor_park.h"
#include "machine/dos/dos.h"
#include "machine/host/diagnostics.h"
#include "machine/host/tick_placement.h"
#include "machine/runtime/crt.h"
#include "machine/runtime/internal.h"

namespace pc {

namespace {

std::atomic<bool> powered{false};

}  // namespace

PC_TICK_STATE std::atomic<std::uint8_t> internal::signal_line_extras{0};

namespace {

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

// The board's wires from the host's signals to the chips. Each first looks at its rare work
// (internal.h): it parks the processor if the host holds it (processor_park.h), and the timer's
// runs the timer's probe. The timer's oscillator: the chip counts the edge, the screen is
// published first (the delivery may switch tasks, and the handler then finishes only when its
// task runs again), and IRQ 0 is requested. A wake-up from another thread: the keyboard
// controller raises IRQ 1 while it holds a key.
// Both lines wake a halted processor once the request is recorded; the delivery is then the
// halt's, which delivers with the signals open as soon as it wakes (cpu.cpp).
// The processor's interrupt cycle at the end of a signal, unless the processor is halted (the
// halt delivers when it wakes, with the signals open) or enough handler frames lie on this stack
// already (the handlers below deliver).
void deliver_at_signal_end() {
  if (!internal::processor_halted() && internal::handler_may_deliver()) {
    internal::deliver_in_signal_handler();
  }
}

PC_TICK_CODE void timer_line() {
  if (internal::signal_line_extras.load(std::memory_order_acquire) != 0) [[unlikely]] {
    internal::park_as_asked();
    internal::run_timer_probe();
  }
  internal::count_host_timer_signal();
  internal::publish_screen_on_timer_signal();
  internal::request_irq(kIrqTimer);
  internal::wake_halted_processor();
  deliver_at_signal_end();
}

void wake_up_line() {
  if ((internal::signal_line_extras.load(std::memory_order_acquire) &
       internal::kLineParkAsked) != 0) [[unlikely]] {
    internal::park_as_asked();
  }
  internal::publish_screen_if_due();
  if (internal::keyboard_has_keys()) internal::request_irq(kIrqKeyboard);
  internal::wake_halted_processor();
  deliver_at_signal_end();
}

constexpr internal::SignalLines kSignalLines{timer_line, wake_up_line};

}  // namespace

void boot(const BootOptions& options) {
  if (powered.load()) power_off();
  internal::set_cpu_thread();
  internal::reset_cpu();
  std::memset(memory(), 0, kMemorySize);
  reset_devices();
  install_bios();
  install_dos(options.standard_output);
  set_dos_terminate(pc::exit);
  internal::install_stack_guard_handler();
  internal::connect_signal_lines(kSignalLines);
  internal::install_signals();
  if (options.clock == ClockMode::RealTime &&
      !internal::start_host_timer(internal::timer_period_ns())) {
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
