// BIOS handlers of the two serial lines: COM1 interrupts on IRQ 4 (vector 0Ch), COM2 on IRQ 3
// (vector 0Bh). The PC BIOS drives its serial ports by polling and leaves these vectors to
// communication programs; the model puts a handler there that counts each interrupt and
// acknowledges the interrupt controller, so that a test can raise the lines and see them served.
#include <atomic>

#include "machine/bios/bios.h"
#include "machine/bios/bios_private.h"
#include "machine/chips/pic.h"
#include "machine/chips/ports.h"

namespace pc {

namespace {

std::atomic<std::uint32_t> com1_interrupts{0};
std::atomic<std::uint32_t> com2_interrupts{0};

void serve(std::atomic<std::uint32_t>& counter) {
  counter.fetch_add(1, std::memory_order_relaxed);
  outportb(kPicCommandPort, kPicEndOfInterrupt);
}

}  // namespace

void bios_serial1_interrupt(RegisterFrame&) { serve(com1_interrupts); }
void bios_serial2_interrupt(RegisterFrame&) { serve(com2_interrupts); }

void bios::reset_serial_counts() {
  com1_interrupts.store(0, std::memory_order_relaxed);
  com2_interrupts.store(0, std::memory_order_relaxed);
}

std::uint32_t serial_interrupts(int port) {
  if (port == 1) return com1_interrupts.load(std::memory_order_relaxed);
  if (port == 2) return com2_interrupts.load(std::memory_order_relaxed);
  return 0;
}

}  // namespace pc
