// The I/O port bus. A device is a read(port) / write(port, value) pair; the bus maps port ranges
// to devices and answers a port that nobody models with one clear diagnostic (reads give FFh,
// as an empty bus does).
#pragma once

#include <cstdint>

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
void outportb(std::uint16_t port, std::uint8_t value);

}  // namespace pc
