// The display adapter's snapshot: what another thread reads is always one whole published screen.
#include <poll.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "machine_fixture.h"

namespace pc {
namespace {

using test::Booted;

class Video : public Booted {};

TEST_F(Video, SnapshotHoldsTextMemoryAndCursorAsPublished) {
  EXPECT_EQ(text_memory(), MK_FP(kVideoSegment, 0));
  text_memory()[0] = 'A';
  text_memory()[1] = 0x1E;
  text_memory()[kScreenBytes - 2] = 'Z';
  set_cursor_position(79, 24);
  set_cursor_shape(0x20, 0x07);
  const std::uint64_t before = screen_snapshot().generation;
  publish_screen();
  text_memory()[0] = 'B';  // not yet published

  Screen screen;
  std::thread reader([&] { screen = screen_snapshot(); });
  reader.join();
  EXPECT_EQ(screen.generation, before + 1);
  EXPECT_EQ(screen.cells[0], 'A');
  EXPECT_EQ(screen.cells[1], 0x1E);
  EXPECT_EQ(screen.cells[kScreenBytes - 2], 'Z');
  EXPECT_EQ(screen.cursor, (CursorState{79, 24, 0x20, 0x07}));
  EXPECT_TRUE(screen.cursor.hidden());
}

// Only a change is published, and a change wakes the reader that asked, once until it asks again.
TEST_F(Video, OnlyAChangeIsPublishedAndWakesTheReaderOnce) {
  const int fd = screen_wake_fd();
  ASSERT_GE(fd, 0);
  const auto readable = [fd] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  };
  publish_screen();
  want_screen_wake();
  const std::uint64_t before = screen_snapshot().generation;
  const std::uint64_t checked = screen_snapshot().checked;
  publish_screen();  // nothing changed
  EXPECT_EQ(screen_snapshot().generation, before);
  EXPECT_EQ(screen_snapshot().checked, checked + 1);  // but a reader can tell it was looked at
  EXPECT_FALSE(readable());

  text_memory()[10] = 'Q';
  publish_screen();
  EXPECT_EQ(screen_snapshot().generation, before + 1);
  EXPECT_EQ(screen_snapshot().cells[10], 'Q');
  EXPECT_TRUE(readable());

  set_cursor_position(5, 5);  // the cursor alone is a change too
  publish_screen();
  EXPECT_EQ(screen_snapshot().generation, before + 2);
  want_screen_wake();  // the first wake taken: the second publish added none
  EXPECT_FALSE(readable());
  text_memory()[kScreenBytes - 1] = 0x4F;  // the last byte of the screen
  publish_screen();
  EXPECT_TRUE(readable());
  want_screen_wake();
}

TEST_F(Video, ReaderNeverSeesHalfAPublishedScreen) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    block_machine_signals();
    while (!stop.load()) {
      const Screen screen = screen_snapshot();
      for (std::uint8_t byte : screen.cells) {
        if (byte != screen.cells[0]) {
          torn.fetch_add(1);
          break;
        }
      }
      if (screen.cursor.column != screen.cells[0]) torn.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int round = 0; round < 5000; ++round) {
    const auto fill = static_cast<std::uint8_t>(round % 80);
    std::memset(text_memory(), fill, kScreenBytes);
    set_cursor_position(fill, 0);
    publish_screen();
    if (round % 16 == 0) {  // now and then let the reader finish a copy: it retries meanwhile
      const int seen = reads.load();
      while (reads.load() == seen) std::this_thread::yield();
    }
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 5000 / 16);
}

TEST(Machine, BootsAgainAfterPowerOffAndLeavesTheHostAsItWas) {
  set_diagnostics_quiet(true);
  for (const ClockMode mode : {ClockMode::Manual, ClockMode::RealTime, ClockMode::Manual}) {
    boot({.clock = mode});
    EXPECT_TRUE(powered_on());
    EXPECT_TRUE(interrupts_enabled());
    EXPECT_EQ(pic_state().imr, 0x00);
    EXPECT_EQ(pit_divisor(), 65536u);
    pokeb(0x2000, 0, 0x55);
    power_off();
    EXPECT_FALSE(powered_on());
    for (const int signal : {timer_signal(), keyboard_signal()}) {
      struct sigaction action {};
      sigaction(signal, nullptr, &action);
      EXPECT_EQ(action.sa_handler, SIG_DFL);
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, timer_signal()));
  }
  boot();
  EXPECT_EQ(peekb(0x2000, 0), 0x00);  // memory cleared at power-on
  power_off();
}

}  // namespace
}  // namespace pc
