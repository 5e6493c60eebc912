// A freshly booted machine in manual mode for each test, quiet diagnostics, powered off after.
#pragma once

#include <gtest/gtest.h>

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

class Booted : public ::testing::Test {
 protected:
  void SetUp() override {
    set_diagnostics_quiet(true);
    boot();
  }
  void TearDown() override { power_off(); }
};

}  // namespace pc::test
