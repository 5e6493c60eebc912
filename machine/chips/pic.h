// The 8259A programmable interrupt controller, master only (IRQ 0-7 on vectors 08h-0Fh).
// Ports 20h (command: end-of-interrupt; read: request register) and 21h (mask register).
// Fixed priority, IRQ 0 highest; non-specific end-of-interrupt clears the highest in-service bit.
// A request that comes while the same line is in service waits, and several such requests merge
// into one, as on the chip.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint16_t kPicCommandPort = 0x20;
inline constexpr std::uint16_t kPicDataPort = 0x21;
inline constexpr std::uint8_t kPicEndOfInterrupt = 0x20;  // OCW2: non-specific EOI
inline constexpr std::uint8_t kPicVectorBase = 0x08;

inline constexpr int kIrqTimer = 0;
inline constexpr int kIrqKeyboard = 1;
inline constexpr int kIrqSerial2 = 3;  // COM2, vector 0Bh
inline constexpr int kIrqSerial1 = 4;  // COM1, vector 0Ch

// A device raises its line (edge triggered). Async-signal-safe; delivers at once when the
// interrupt flag and the controller allow it.
void raise_irq(int line);

struct PicState {
  std::uint8_t irr, isr, imr;  // request, in-service, mask
};
PicState pic_state();

}  // namespace pc
