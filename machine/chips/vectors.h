// The interrupt vector table: 256 entries, each naming a handler. The table's segment:offset view
// lies at 0000:0000 as on the real machine; each handler that is ever installed gets a far address
// of its own, so "the vector still holds our own handler" is a plain comparison either way.
#pragma once

#include <cstdint>

#include "machine/chips/cpu.h"

namespace pc {

struct FarAddress {
  std::uint16_t seg = 0, off = 0;
  friend bool operator==(FarAddress, FarAddress) = default;
};

// Read and write an entry (the console library's getvect / setvect, DOS 35h / 25h).
// Replaced whole, safe with interrupts enabled. An entry that leads to no known handler reads
// as nullptr.
Isr getvect(int vector);
void setvect(int vector, Isr handler);

// The far address of a handler (assigned on first use) and the handler at a far address.
FarAddress far_address_of(Isr handler);
Isr handler_at(FarAddress address);

}  // namespace pc
