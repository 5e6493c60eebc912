// The register frame of the hosted PC, what every part above the host core stands on: an interrupt
// handler is a host function that receives the frame, the twelve 16-bit words BP, DI, SI, DS, ES,
// DX, CX, BX, AX, IP, CS and flags, lowest address first. What it writes into the frame is what
// the interrupted code, or the caller of a software interrupt, gets back. The byte halves of the
// words (AH and AL of AX, and so on) and the result flags are how the BIOS and DOS services read
// their arguments and write their results.
#pragma once

#include <cstdint>

namespace pc {

// Flags register bits that the model uses.
inline constexpr std::uint16_t kCarryFlag = 0x0001;      // CF: error result of BIOS and DOS calls
inline constexpr std::uint16_t kZeroFlag = 0x0040;       // ZF: "no key" of int 16h function 01h
inline constexpr std::uint16_t kInterruptFlag = 0x0200;  // IF: maskable interrupts enabled
inline constexpr std::uint16_t kReservedFlags = 0x0002;  // bit 1 always reads as 1

// The register frame, in the order the words lie on the stack (lowest address first).
struct RegisterFrame {
  std::uint16_t bp, di, si, ds, es, dx, cx, bx, ax, ip, cs, flags;
};
static_assert(sizeof(RegisterFrame) == 24);

// An interrupt handler. A vector entry names one; a handler compares equal only to itself.
using Isr = void (*)(RegisterFrame&);

// Byte halves of the words and the result flags.
constexpr std::uint8_t high_byte(std::uint16_t word) {
  return static_cast<std::uint8_t>(word >> 8);
}
constexpr std::uint8_t low_byte(std::uint16_t word) { return static_cast<std::uint8_t>(word); }

constexpr std::uint16_t make_word(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>((high << 8) | low);
}

inline void set_high_byte(std::uint16_t& word, std::uint8_t value) {
  word = make_word(value, low_byte(word));
}
inline void set_low_byte(std::uint16_t& word, std::uint8_t value) {
  word = make_word(high_byte(word), value);
}

inline void set_flag_bit(RegisterFrame& frame, std::uint16_t bit, bool on) {
  frame.flags = static_cast<std::uint16_t>(on ? (frame.flags | bit) : (frame.flags & ~bit));
}
inline void set_carry(RegisterFrame& frame, bool on) { set_flag_bit(frame, kCarryFlag, on); }
inline void set_zero(RegisterFrame& frame, bool on) { set_flag_bit(frame, kZeroFlag, on); }

}  // namespace pc
