// The 8259A interrupt controller (master only, IRQ 0-7 on vectors 08h-0Fh).
//
// The chip keeps three 8-bit registers: IRR (lines that have raised a request), ISR (lines whose
// handler is running, set when the processor acknowledges) and IMR (lines switched off). With
// fixed priority IRQ 0 is the highest; a line in service holds off itself and every lower line
// until the end-of-interrupt command clears its ISR bit. A request raised while its line is in
// service stays in IRR, and further ones merge into it: the chip has one bit per line.
//
//   port 20h write  OCW2  bits 7-5: 001 non-specific EOI, 011 specific EOI (bits 2-0 = line)
//                   OCW3  bit 3 set, bit 4 clear: bits 1-0 = 10 read IRR, 11 read ISR at 20h
//                   ICW1  bit 4 set: initialization (the BIOS did it; not modelled)
//   port 20h read   IRR or ISR, as OCW3 chose (IRR after reset)
//   port 21h        IMR (bit n set: line n masked)
//
// Host: the registers are atomics, because a host signal can raise a request in the middle of any
// change to them on the CPU thread.
#include "machine/chips/pic.h"

#include <atomic>

#include "machine/chips/cpu.h"
#include "machine/chips/internal.h"
#include "machine/chips/ports.h"
#include "machine/host/diagnostics.h"
#include "machine/host/tick_placement.h"

namespace pc {

namespace detail {
PC_TICK_STATE std::atomic<std::uint8_t> pic_requests{0};
PC_TICK_STATE std::atomic<std::uint8_t> pic_mask{0};
}  // namespace detail

PC_TICK_STATE std::atomic<std::uint8_t> internal::pic_in_service{0};

namespace {

std::atomic<std::uint8_t>& irr = detail::pic_requests;
std::atomic<std::uint8_t>& isr = internal::pic_in_service;
std::atomic<std::uint8_t>& imr = detail::pic_mask;
bool read_isr_at_command_port = false;

constexpr std::uint8_t kIcw1Bit = 0x10;
constexpr std::uint8_t kOcw3Bit = 0x08;
constexpr std::uint8_t kOcw2CommandMask = 0xE0;
constexpr std::uint8_t kOcw2NonSpecificEoi = 0x20;
constexpr std::uint8_t kOcw2SpecificEoi = 0x60;
constexpr std::uint8_t kOcw3ReadMask = 0x03;
constexpr std::uint8_t kOcw3ReadIrr = 0x02;
constexpr std::uint8_t kOcw3ReadIsr = 0x03;

inline std::uint8_t bit(int line) { return static_cast<std::uint8_t>(1u << line); }

int lowest_set_bit(unsigned value) { return value == 0 ? -1 : __builtin_ctz(value); }

// Clears one in-service bit. Host: a nested delivery may set another ISR bit at any moment, so
// the clear is one atomic read-modify-write.
void clear_in_service(int line) { isr.fetch_and(static_cast<std::uint8_t>(~bit(line))); }

void end_of_interrupt(std::uint8_t command) {
  const auto op = static_cast<std::uint8_t>(command & kOcw2CommandMask);
  if (op == kOcw2NonSpecificEoi) {
    detail::pic_end_of_interrupt();
    return;
  }
  if (op == kOcw2SpecificEoi) {
    clear_in_service(command & 0x07);
  } else {
    diagnostic("port 20h: interrupt controller command not modelled");
    return;
  }
  internal::deliver_if_pending();
}

// The commands other than the end-of-interrupt, which are rare.
[[gnu::noinline]] void other_command(std::uint8_t value) {
  if ((value & kIcw1Bit) != 0) {
    diagnostic("port 20h: interrupt controller initialization not modelled");
  } else {
    const auto read_select = static_cast<std::uint8_t>(value & kOcw3ReadMask);
    if (read_select == kOcw3ReadIrr) read_isr_at_command_port = false;
    if (read_select == kOcw3ReadIsr) read_isr_at_command_port = true;
  }
}

// Port 20h reaches the chip through outportb's own decoding (ports.h), port 21h and the reads
// through the bus.
class Pic final : public PortDevice {
 public:
  std::uint8_t read(std::uint16_t port) override {
    if (port == kPicDataPort) return imr.load();
    return read_isr_at_command_port ? isr.load() : irr.load();
  }

  void write(std::uint16_t port, std::uint8_t value) override {
    if (port == kPicCommandPort) {
      detail::pic_command(value);
    } else {
      imr.store(value);
      deliver_pending_interrupts();  // an unmasked line may have a request waiting
    }
  }
};

Pic pic_device;

}  // namespace

// The non-specific end-of-interrupt, which every handler sends: the line of highest priority
// in service is done, and a request it held off may come in.
PC_TICK_CODE void detail::pic_end_of_interrupt() {
  const int line = lowest_set_bit(isr.load());
  if (line >= 0) clear_in_service(line);
  internal::deliver_if_pending();
}

void detail::pic_command(std::uint8_t value) {
  if ((value & (kIcw1Bit | kOcw3Bit)) == 0) {
    end_of_interrupt(value);
  } else {
    other_command(value);
  }
}

void raise_irq(int line) {
  if (line < 0 || line > 7) return;
  irr.fetch_or(bit(line));
  if (internal::on_cpu_thread()) {
    deliver_pending_interrupts();
  } else {
    internal::send_wake_up();
  }
}

PicState pic_state() { return {irr.load(), isr.load(), imr.load()}; }

namespace internal {

void end_irq_no_handler(int line) { clear_in_service(line); }

void request_irq(int line) { irr.fetch_or(bit(line)); }

void reset_pic() {
  irr.store(0);
  isr.store(0);
  imr.store(0);
  read_isr_at_command_port = false;
}

void attach_pic() { attach_ports(kPicCommandPort, kPicDataPort, pic_device); }

}  // namespace internal

}  // namespace pc
