// The I/O port bus. A device is a read(port) / write(port, value) pair; the bus maps port ranges
// to devices and answers a port that nobody models with one clear diagnostic (reads give FFh,
// as an empty bus does).
#pragma once

#include <cstdint>

#include "machine/chips/pic.h"

namespace pc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual std::uint8_t read(std::uint16_t port) = 0;
  virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

void attach_ports(std::uint16_t first, std::uint16_t last, PortDevice& device);
void detach_all_ports();

std::uint8_t inportb(std::uint16_t port);

namespace detail {
void bus_write(std::uint16_t port, std::uint8_t value);  // OUT through the bus (ports.cpp)
// Writes to the controller's command port (pic.cpp): the non-specific end-of-interrupt, and any.
void pic_end_of_interrupt();
void pic_command(std::uint8_t value);
}  // namespace detail

// OUT. The interrupt controller's command port is decoded in line, ahead of the bus: every
// interrupt handler sends its end-of-interrupt there, at a thousand interrupts a second, and
// with the port and the command constants the tests cost nothing. Every other port goes through
// the bus.
inline void outportb(std::uint16_t port, std::uint8_t value) {
  if (port != kPicCommandPort) {
    detail::bus_write(port, value);
  } else if (value == kPicEndOfInterrupt) {
    detail::pic_end_of_interrupt();
  } else {
    detail::pic_command(value);
  }
}

}  // namespace pc
