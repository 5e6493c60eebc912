// The timebase: counting ticks in both modes, passing them on to the BIOS clock, re-entrant
// ticks, and the timer's rate at installation and removal.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/clockint.h"
#include "kernel_fixture.h"
#include "machine/pc.h"

namespace {

using kernel_test::ClockintFastClock;
using kernel_test::ClockintTest;

std::uint32_t bios_ticks() { return pc::peekl(pc::kBiosDataSegment, pc::kBdaTickCount); }

void ticks(int n) {
  for (int i = 0; i < n; ++i) pc::tick();
}

TEST_F(ClockintTest, NormalModePassesOnEveryTick) {
  for (std::uint32_t n : {1u, 17u, 18u, 37u}) {
    SCOPED_TRACE(n);
    InitializeCounters();
    pc::pokel(pc::kBiosDataSegment, pc::kBdaTickCount, 0);
    ticks(static_cast<int>(n));
    EXPECT_EQ(Timer.Ticks, n);
    EXPECT_EQ(Timer.DOSTicks, n);
    EXPECT_EQ(bios_ticks(), n);
    EXPECT_EQ(Timer.Seconds, n / 18);
    EXPECT_EQ(Timer.MiliSecs, 55u);
    EXPECT_EQ(Timer.TickTime, 0u);
    EXPECT_EQ(ReadTimer(), static_cast<std::int32_t>(n));
  }
}

// After N ticks, none re-entrant: DOSTicks = N div 55, MiliSecs = 55 - N mod 55.
TEST_F(ClockintFastClock, FastClockPassesOnEvery55thTick) {
  pc::pokel(pc::kBiosDataSegment, pc::kBdaTickCount, 0);
  int done = 0;
  for (int n : {1, 54, 55, 56, 109, 110, 1000}) {
    SCOPED_TRACE(n);
    ticks(n - done);
    done = n;
    const auto u = static_cast<std::uint32_t>(n);
    EXPECT_EQ(Timer.Ticks, u);
    EXPECT_EQ(Timer.DOSTicks, u / 55);
    EXPECT_EQ(bios_ticks(), u / 55);
    EXPECT_EQ(Timer.MiliSecs, 55 - u % 55);
    EXPECT_EQ(Timer.TickTime, n >= 55 ? 1u : 0u);
  }
}

// Seconds in fast-clock mode: the whole seconds that the passed-on ticks stand for, each of them
// 55 fast ticks of 1191 timer counts (0.0549 s).
TEST_F(ClockintFastClock, SecondsHoldWholeSecondsInFastClockMode) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {18, 0}, {19, 1}, {65574, 3599}, {65575, 3600}};
  for (auto [dos_ticks, seconds] : cases) {
    SCOPED_TRACE(dos_ticks);
    Timer.DOSTicks = dos_ticks - 1;
    Timer.MiliSecs = 1;
    pc::tick();
    EXPECT_EQ(Timer.DOSTicks, dos_ticks);
    EXPECT_EQ(Timer.Seconds, seconds);
  }
}

TEST_F(ClockintTest, TicksWrapAfter2To32) {
  Timer.Ticks = 0xFFFFFFFFu;
  pc::tick();
  EXPECT_EQ(Timer.Ticks, 0u);
  EXPECT_EQ(ReadTimer(), 0);
}

// A tick that arrives while the handler is still busy with the previous one counts in Ticks and
// nowhere else. The previous timer handler here acknowledges its tick and lets the next one in.
bool raise_tick_inside = false;
int old_clock_calls = 0;

void busy_old_clock(pc::RegisterFrame&) {
  old_clock_calls += 1;
  pc::outportb(pc::kPicCommandPort, pc::kPicEndOfInterrupt);
  if (raise_tick_inside) {
    raise_tick_inside = false;
    pc::tick();
  }
}

struct ReentrantCase {
  std::int16_t fast_clock;
  int ticks;  // ordinary ticks raised; the last one is passed on and admits a re-entrant one
  std::uint32_t dos_ticks;
};

class ReentrantTick : public pc::test::Booted,
                      public ::testing::WithParamInterface<ReentrantCase> {};

TEST_P(ReentrantTick, CountsOnlyInTicks) {
  const ReentrantCase& c = GetParam();
  old_clock_calls = 0;
  pc::setvect(pc::kVectorTimer, busy_old_clock);
  FastClock = c.fast_clock;
  SetUpSystem();
  ticks(c.ticks - 1);
  raise_tick_inside = true;
  pc::tick();
  EXPECT_FALSE(raise_tick_inside);
  EXPECT_EQ(Timer.Ticks, static_cast<std::uint32_t>(c.ticks + 1));
  EXPECT_EQ(Timer.DOSTicks, c.dos_ticks);
  EXPECT_EQ(old_clock_calls, static_cast<int>(c.dos_ticks));
  EXPECT_EQ(Timer.MiliSecs, 55u);
  RestoreSystem();
}

INSTANTIATE_TEST_SUITE_P(clockint, ReentrantTick,
                         ::testing::Values(ReentrantCase{0, 1, 1}, ReentrantCase{1, 55, 1}),
                         [](const ::testing::TestParamInfo<ReentrantCase>& p) {
                           return std::string(p.param.fast_clock ? "FastClock" : "Normal");
                         });

// The timer's ports as the kernel writes them, recorded instead of reaching the timer.
struct PortWrite {
  std::uint16_t port;
  std::uint8_t value;
  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

class PortSpy final : public pc::PortDevice {
 public:
  std::vector<PortWrite> writes;
  std::uint8_t read(std::uint16_t) override { return 0; }
  void write(std::uint16_t port, std::uint8_t value) override { writes.push_back({port, value}); }
};

void PrintTo(const PortWrite& w, std::ostream* os) {
  *os << std::hex << w.port << "h:" << static_cast<int>(w.value) << "h";
}

struct RateCase {
  std::int16_t fast_clock;
  std::vector<PortWrite> at_install, at_removal;
};

class TimerRate : public pc::test::Booted, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TimerRate, IsProgrammedOnlyInFastClockMode) {
  const RateCase& c = GetParam();
  PortSpy spy;
  pc::attach_ports(pc::kPitChannel0Port, pc::kPitControlPort, spy);
  FastClock = c.fast_clock;
  SetUpSystem();
  EXPECT_EQ(spy.writes, c.at_install);
  spy.writes.clear();
  RestoreSystem();
  EXPECT_EQ(spy.writes, c.at_removal);
  spy.writes.clear();
  RestoreSystem();
  EXPECT_TRUE(spy.writes.empty()) << "a second removal does nothing";
  pc::power_off();  // before the spy goes: it leaves the port bus with the machine
}

INSTANTIATE_TEST_SUITE_P(
    clockint, TimerRate,
    ::testing::Values(RateCase{0, {}, {}},
                      RateCase{1,
                               {{0x43, 0x36}, {0x40, 0xA7}, {0x40, 0x04}},
                               {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}}),
    [](const ::testing::TestParamInfo<RateCase>& p) {
      return std::string(p.param.fast_clock ? "FastClock" : "Normal");
    });

TEST_F(ClockintFastClock, TheTimerRunsFastWhileInstalled) {
  EXPECT_EQ(pc::pit_divisor(), 1191u);
  RestoreSystem();
  EXPECT_EQ(pc::pit_divisor(), 65536u);
}

}  // namespace
