// The boot fixture of the machine's and the kernel's tests: a freshly booted machine for each
// test (manual clock unless the fixture asks for real time), diagnostics quiet, and powered off
// after the test, also when the test ended early or powered off itself.
#pragma once

#include <gtest/gtest.h>

#include "machine/pc.h"

namespace pc::test {

class Booted : public ::testing::Test {
 protected:
  explicit Booted(ClockMode clock = ClockMode::Manual) : clock_(clock) {}
  void SetUp() override {
    set_diagnostics_quiet(true);
    boot({.clock = clock_});
  }
  void TearDown() override {
    if (powered_on()) power_off();
  }

 private:
  ClockMode clock_;
};

class BootedRealTime : public Booted {
 protected:
  BootedRealTime() : Booted(ClockMode::RealTime) {}
};

}  // namespace pc::test
