// The real-mode address space: 1 MiB of bytes, reached through segment:offset pairs. The processor
// forms the address seg * 16 + off; with the address line A20 off (as DOS leaves it) an address
// past FFFFFh wraps to the bottom of memory.
//
// Host: one static array; program data lives in host memory, so only the interrupt table, the BIOS
// data area, DOS's busy byte and video memory are ever used here.
#include "machine/chips/memory.h"

namespace pc {

namespace {

constexpr std::uint32_t kAddressMask = kMemorySize - 1;

alignas(64) std::uint8_t address_space[kMemorySize];

inline std::uint8_t& byte_at(std::uint32_t address) {
  return address_space[address & kAddressMask];
}

}  // namespace

std::uint32_t linear(std::uint16_t seg, std::uint16_t off) {
  return ((std::uint32_t{seg} << 4) + off) & kAddressMask;
}

std::uint8_t* MK_FP(std::uint16_t seg, std::uint16_t off) {
  return &address_space[linear(seg, off)];
}

std::uint8_t peekb(std::uint16_t seg, std::uint16_t off) { return byte_at(linear(seg, off)); }

void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
  byte_at(linear(seg, off)) = value;
}

// Words and double words are little-endian; each byte wraps on its own, as the bus does.
std::uint16_t peek(std::uint16_t seg, std::uint16_t off) {
  const std::uint32_t a = linear(seg, off);
  return static_cast<std::uint16_t>(byte_at(a) | (byte_at(a + 1) << 8));
}

void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value) {
  const std::uint32_t a = linear(seg, off);
  byte_at(a) = static_cast<std::uint8_t>(value);
  byte_at(a + 1) = static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t peekl(std::uint16_t seg, std::uint16_t off) {
  const std::uint32_t a = linear(seg, off);
  return byte_at(a) | (std::uint32_t{byte_at(a + 1)} << 8) | (std::uint32_t{byte_at(a + 2)} << 16) |
         (std::uint32_t{byte_at(a + 3)} << 24);
}

void pokel(std::uint16_t seg, std::uint16_t off, std::uint32_t value) {
  const std::uint32_t a = linear(seg, off);
  for (std::uint32_t i = 0; i < 4; ++i)
    byte_at(a + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint8_t* memory() { return address_space; }

}  // namespace pc
