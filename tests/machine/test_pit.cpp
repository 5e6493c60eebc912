// The timer chip through its ports, and the host rate it sets in real-time mode.
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "machine/chips/processor_park.h"
#include "machine_fixture.h"

namespace pc {
namespace {

using test::Booted;
using test::BootedRealTime;
using test::count_interrupts;
using test::counted_interrupts;

void program_divisor(std::uint16_t divisor) {
  outportb(kPitControlPort, 0x36);  // channel 0, low then high byte, mode 3
  outportb(kPitChannel0Port, static_cast<std::uint8_t>(divisor));
  outportb(kPitChannel0Port, static_cast<std::uint8_t>(divisor >> 8));
}

class Pit : public Booted {};
class PitRealTime : public BootedRealTime {};

TEST_F(Pit, DivisorTakesEffectWithItsHighByte) {
  EXPECT_EQ(pit_divisor(), 65536u);  // as boot leaves it: 18.2 Hz
  outportb(kPitControlPort, 0x36);
  outportb(kPitChannel0Port, 0xA9);
  EXPECT_EQ(pit_divisor(), 65536u);
  outportb(kPitChannel0Port, 0x04);
  EXPECT_EQ(pit_divisor(), 1193u);
  EXPECT_NEAR(pit_rate_hz(), 1000.15, 0.01);
  program_divisor(0);
  EXPECT_EQ(pit_divisor(), 65536u);
  EXPECT_NEAR(pit_rate_hz(), 18.2065, 0.001);
}

TEST_F(Pit, SingleByteAccessModes) {
  outportb(kPitControlPort, 0x16);  // low byte only
  outportb(kPitChannel0Port, 0x40);
  EXPECT_EQ(pit_divisor(), 0x40u);
  outportb(kPitControlPort, 0x26);  // high byte only
  outportb(kPitChannel0Port, 0x02);
  EXPECT_EQ(pit_divisor(), 0x200u);
}

TEST_F(Pit, LatchedCountReadsLowThenHigh) {
  program_divisor(0x1234);
  outportb(kPitControlPort, 0x00);  // latch channel 0
  const auto low = inportb(kPitChannel0Port);
  const auto high = inportb(kPitChannel0Port);
  EXPECT_EQ(low | (high << 8), 0x1234);  // manual mode: the count reads as just reloaded
}

// Only the machine's own timer signals raise IRQ 0: kill() and a raise() of the timer's signal
// are counted as outside signals, and so is a wake-up signal sent by another process.
TEST_F(Pit, OnlyTheMachinesOwnTimerSignalsRaiseTheTimerInterrupt) {
  count_interrupts(kIrqTimer);
  const std::uint64_t outside = outside_signals_ignored();
  kill(getpid(), timer_signal());
  raise(timer_signal());
  kill(getpid(), keyboard_signal());
  EXPECT_EQ(counted_interrupts[kIrqTimer], 0u);
  EXPECT_EQ(outside_signals_ignored(), outside + 3);
  send_timer_signal();
  EXPECT_EQ(counted_interrupts[kIrqTimer], 1u);
  EXPECT_EQ(host_timer_signals(), 1u);
  EXPECT_EQ(outside_signals_ignored(), outside + 3);
}

// A host that holds the timer's signal back (here: blocked for 100 ms at about 1000 Hz) delivers
// one signal for all the expirations meanwhile: the others are counted as lost ticks, and they
// raise one interrupt, not a hundred.
TEST_F(PitRealTime, ExpirationsTheHostDeliversLateAreCountedAsLostTicks) {
  count_interrupts(kIrqTimer);
  const std::uint64_t& ticks = counted_interrupts[kIrqTimer];
  program_divisor(1191);
  halt();
  const std::uint64_t lost_before = lost_ticks();
  sigset_t timer{};
  sigemptyset(&timer);
  sigaddset(&timer, timer_signal());
  pthread_sigmask(SIG_BLOCK, &timer, nullptr);
  const std::uint64_t ticks_before = ticks;
  const std::uint64_t signals_before = host_timer_signals();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pthread_sigmask(SIG_UNBLOCK, &timer, nullptr);
  const std::uint64_t late = ticks - ticks_before;
  const std::uint64_t signals = host_timer_signals() - signals_before;
  const std::uint64_t lost = lost_ticks() - lost_before;
  EXPECT_GE(lost, 50u);
  EXPECT_LE(late, signals) << "one interrupt at most for each signal the host delivered";
  EXPECT_LT(signals, lost) << "the held-back expirations came as one signal";
}

// A step of N lets N timer interrupts through even where the processor cannot take every
// period's interrupt as it comes: here it runs with IF clear for 5 ms at a time, so the requests
// of several periods merge into one in the controller. The host's side (pause, step, the wait for
// the park) runs on a thread of its own, as the front end does.
TEST_F(PitRealTime, AStepLetsItsTicksThroughWhatMergesOnTheWay) {
  count_interrupts(kIrqTimer);
  const std::uint64_t& ticks = counted_interrupts[kIrqTimer];
  program_divisor(1191);
  std::atomic<bool> done{false};
  std::uint64_t at_pause = 0;
  std::uint64_t at_step_end = 0;
  bool parked_again = false;
  std::thread host([&] {
    block_machine_signals();
    pause_processor();
    at_pause = ticks;  // read while the processor is parked
    step_processor(3);
    parked_again = wait_until_parked(5000);
    at_step_end = ticks;
    resume_processor();
    done = true;
  });
  while (!done) {
    cli();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(5)) {
    }
    sti();
  }
  host.join();
  EXPECT_TRUE(parked_again);
  EXPECT_EQ(at_step_end - at_pause, 3u);
}

TEST_F(Pit, OtherChannelsAreReported) {
  const auto before = diagnostic_count();
  outportb(kPitControlPort, 0xB6);  // channel 2 (the speaker)
  EXPECT_EQ(diagnostic_count(), before + 1);
  EXPECT_EQ(pit_divisor(), 65536u);
}

TEST_F(Pit, ManualTickRaisesIrq0) {
  count_interrupts(kIrqTimer);
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(counted_interrupts[kIrqTimer], 3u);
  EXPECT_EQ(host_timer_signals(), 0u);
}

// Real time: the host timer fires at the rate the divisor gives. Measured over more than a
// second with a generous tolerance, since the host may be busy.
TEST_F(PitRealTime, DivisorSetsTheHostTimerRate) {
  struct Case {
    std::uint16_t divisor;
    double expected_hz;
    double seconds;
  };
  count_interrupts(kIrqTimer);
  std::uint64_t& ticks = counted_interrupts[kIrqTimer];
  // The rate is judged by the timer's own expirations: the signals the host delivered and the
  // expirations it could not deliver in time (lost ticks), so that a loaded host does not fail
  // it. Every interrupt comes from a delivered signal.
  const auto expirations = [] { return host_timer_signals() + lost_ticks(); };
  for (const Case c : {Case{1191, 1001.8, 1.2}, Case{0, 18.2, 1.6}}) {
    program_divisor(c.divisor);
    halt();  // start counting at a tick
    ticks = 0;
    const std::uint64_t signals_before = host_timer_signals();
    const std::uint64_t expirations_before = expirations();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed{};
    while (elapsed.count() < c.seconds) {
      halt();
      elapsed = std::chrono::steady_clock::now() - start;
    }
    const double rate = static_cast<double>(expirations() - expirations_before) / elapsed.count();
    EXPECT_NEAR(rate, c.expected_hz, c.expected_hz * 0.10) << "divisor " << c.divisor;
    EXPECT_LE(ticks, host_timer_signals() - signals_before) << "divisor " << c.divisor;
    EXPECT_GT(ticks, 0u) << "divisor " << c.divisor;
  }
  EXPECT_GT(expirations(), 1000u);
}

}  // namespace
}  // namespace pc
