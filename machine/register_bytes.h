// Byte halves of the register frame's words (AH and AL of AX, and so on) and its result flags, as
// the BIOS and DOS services read their arguments and write their results.
#pragma once

#include <cstdint>

#include "machine/cpu.h"

namespace pc {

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

// "int 10h function 5Ah is not modelled": the diagnostic for a function a service does not have.
// Async-signal-safe (no formatting library).
void report_unmodelled_function(std::uint8_t vector, std::uint8_t function);

}  // namespace pc
