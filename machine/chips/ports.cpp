// The I/O port bus: IN and OUT reach the device that decodes the port. On the PC each chip decodes
// its own few addresses; a port that nothing decodes reads FFh (the data lines float high) and
// swallows writes.
//
// Host: the bus is a table of 65536 device pointers, so IN and OUT cost one load; a port nobody
// models gets one diagnostic the first time it is used.
#include "machine/chips/ports.h"

#include <array>
#include <atomic>
#include <bitset>

#include "machine/chips/internal.h"
#include "machine/host/diagnostics.h"

namespace pc {

namespace {

constexpr std::size_t kPortCount = 0x10000;

std::array<std::atomic<PortDevice*>, kPortCount> devices{};
std::array<std::atomic<bool>, kPortCount> reported{};

void report_unmodelled(std::uint16_t port) {
  if (reported[port].exchange(true)) return;
  // "port 61h: no device on the port" (four digits above FFh). Built by hand: signal-safe.
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr char kTail[] = "h: no device on the port";
  char text[48] = "port ";
  std::size_t n = 5;
  for (int shift = port > 0xFF ? 12 : 4; shift >= 0; shift -= 4)
    text[n++] = kHex[(port >> shift) & 0xF];
  for (char c : kTail) text[n++] = c;
  diagnostic(text);
}

}  // namespace

void attach_ports(std::uint16_t first, std::uint16_t last, PortDevice& device) {
  for (std::uint32_t port = first; port <= last; ++port) {
    devices[port].store(&device, std::memory_order_release);
  }
}

void detach_all_ports() {
  for (auto& device : devices) device.store(nullptr, std::memory_order_relaxed);
}

std::uint8_t inportb(std::uint16_t port) {
  PortDevice* device = devices[port].load(std::memory_order_acquire);
  if (device == nullptr) {
    report_unmodelled(port);
    return 0xFF;
  }
  return device->read(port);
}

void detail::bus_write(std::uint16_t port, std::uint8_t value) {
  PortDevice* device = devices[port].load(std::memory_order_acquire);
  if (device == nullptr) {
    report_unmodelled(port);
    return;
  }
  device->write(port, value);
}

namespace internal {

void reset_ports() {
  detach_all_ports();
  for (auto& flag : reported) flag.store(false, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace pc
