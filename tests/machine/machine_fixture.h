// What the machine's tests share: the boot fixture (tests/booted.h), software interrupts with
// chosen registers, and hardware interrupts counted by line.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "machine/bios/bios.h"
#include "machine/chips/cpu.h"
#include "machine/chips/keyboard.h"
#include "machine/chips/memory.h"
#include "machine/chips/pic.h"
#include "machine/chips/pit.h"
#include "machine/chips/ports.h"
#include "machine/chips/vectors.h"
#include "machine/chips/video.h"
#include "machine/host/diagnostics.h"
#include "machine/host/stack_switch.h"
#include "machine/machine.h"
#include "tests/booted.h"

namespace pc::test {

// The registers a test passes to a software interrupt; the segments default to the data segment.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint16_t ds = kDataSegment, es = kDataSegment;
};

// INT vector with these registers; returns the frame as the handler left it.
inline RegisterFrame call_interrupt(std::uint8_t vector, Registers in) {
  RegisterFrame r{};
  r.ax = in.ax;
  r.bx = in.bx;
  r.cx = in.cx;
  r.dx = in.dx;
  r.ds = in.ds;
  r.es = in.es;
  interrupt(vector, r);
  return r;
}

inline bool carry(const RegisterFrame& r) { return (r.flags & kCarryFlag) != 0; }

// Hardware interrupts counted by line: count_interrupts(n) puts on line n's vector a handler
// that counts each interrupt in counted_interrupts[n] (set to 0 here) and ends it with an EOI.
inline std::uint64_t counted_interrupts[8];

template <int Line>
void count_and_end(RegisterFrame&) {
  counted_interrupts[Line] = counted_interrupts[Line] + 1;
  outportb(kPicCommandPort, kPicEndOfInterrupt);
}

inline void count_interrupts(int line) {
  static constexpr Isr kHandlers[] = {count_and_end<0>, count_and_end<1>, count_and_end<2>,
                                      count_and_end<3>, count_and_end<4>, count_and_end<5>,
                                      count_and_end<6>, count_and_end<7>};
  counted_interrupts[line] = 0;
  setvect(static_cast<std::uint8_t>(0x08 + line), kHandlers[line]);
}

}  // namespace pc::test
