// A freshly booted machine in manual mode for each test, quiet diagnostics, powered off after.
#pragma once

#include <gtest/gtest.h>

#include "machine/bios.h"
#include "machine/cpu.h"
#include "machine/diagnostics.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/ports.h"
#include "machine/stack_switch.h"
#include "machine/vectors.h"
#include "machine/video.h"

namespace pc::test {

class Booted : public ::testing::Test {
 protected:
  void SetUp() override {
    set_diagnostics_quiet(true);
    boot();
  }
  void TearDown() override { power_off(); }
};

}  // namespace pc::test
