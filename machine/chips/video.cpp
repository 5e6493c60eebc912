// The colour display adapter: 80 x 25 text cells at B800:0000 (character, then attribute) and the
// CRT controller's cursor, its position and its shape (start and end scan line; bit 5 of the start
// line switches it off). The adapter shows what lies in video memory, continuously.
//
// Host: the front end runs on another thread and must not read video memory while the CPU thread
// writes it. The CPU thread publishes a copy into a snapshot of atomic words under a sequence lock
// (no locks, async-signal-safe, so the timer signal can publish), about every 16 ms while it
// runs and every time it halts; readers retry until they copy one consistent snapshot.
#include "machine/chips/video.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "machine/chips/internal.h"
#include "machine/chips/memory.h"
#include "machine/host/host_signals.h"

namespace pc {

namespace {

constexpr std::size_t kWords = kScreenBytes / sizeof(std::uint64_t);
constexpr std::int64_t kPublishInterval_ns = 16'000'000;
static_assert(kScreenBytes % sizeof(std::uint64_t) == 0);

CursorState cursor;  // CPU thread

struct Snapshot {
  std::atomic<std::uint32_t> sequence{0};  // odd while the CPU thread writes
  std::array<std::atomic<std::uint64_t>, kWords> cells{};
  std::atomic<std::uint32_t> cursor{0};
  std::atomic<std::uint64_t> generation{0};
};

Snapshot snapshot;
std::atomic<bool> publishing{false};
std::atomic<std::int64_t> last_publish_ns{0};
std::atomic<std::int64_t> unpublished_ns{0};  // timer periods counted since the last publish

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::uint32_t pack(CursorState c) {
  return c.column | (std::uint32_t{c.row} << 8) | (std::uint32_t{c.start_line} << 16) |
         (std::uint32_t{c.end_line} << 24);
}

CursorState unpack(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

}  // namespace

std::uint8_t* text_memory() { return MK_FP(kVideoSegment, 0); }

CursorState cursor_state() { return cursor; }

void set_cursor_position(std::uint8_t column, std::uint8_t row) {
  cursor.column = column;
  cursor.row = row;
}

void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
  cursor.start_line = start_line;
  cursor.end_line = end_line;
}

namespace {

void publish_unswitched() {
  // A timer signal that comes while the CPU thread publishes leaves the work to it.
  if (publishing.exchange(true, std::memory_order_acquire)) return;
  const std::uint32_t sequence = snapshot.sequence.load(std::memory_order_relaxed);
  snapshot.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  const std::uint8_t* text = text_memory();
  for (std::size_t i = 0; i < kWords; ++i) {
    std::uint64_t word;
    std::memcpy(&word, text + i * sizeof word, sizeof word);
    snapshot.cells[i].store(word, std::memory_order_relaxed);
  }
  snapshot.cursor.store(pack(cursor), std::memory_order_relaxed);
  snapshot.generation.fetch_add(1, std::memory_order_relaxed);
  snapshot.sequence.store(sequence + 2, std::memory_order_release);
  last_publish_ns.store(now_ns(), std::memory_order_relaxed);
  unpublished_ns.store(0, std::memory_order_relaxed);
  publishing.store(false, std::memory_order_release);
}

}  // namespace

void publish_screen() {
  // The copy runs with the machine's signals blocked: a timer signal inside it may switch tasks,
  // and the half-written snapshot (odd sequence, publishing set) would then wait for the
  // interrupted task to run again, for good if that task is suspended or killed, while every
  // reader spins. A blocked signal is delivered when the mask is put back.
  sigset_t machine_signals;
  sigset_t saved;
  sigemptyset(&machine_signals);
  sigaddset(&machine_signals, timer_signal());
  sigaddset(&machine_signals, keyboard_signal());
  pthread_sigmask(SIG_BLOCK, &machine_signals, &saved);
  publish_unswitched();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

Screen screen_snapshot() {
  Screen screen;
  for (int attempt = 0;; ++attempt) {
    const std::uint32_t before = snapshot.sequence.load(std::memory_order_acquire);
    if ((before & 1) == 0) {
      for (std::size_t i = 0; i < kWords; ++i) {
        const std::uint64_t word = snapshot.cells[i].load(std::memory_order_relaxed);
        std::memcpy(screen.cells.data() + i * sizeof word, &word, sizeof word);
      }
      screen.cursor = unpack(snapshot.cursor.load(std::memory_order_relaxed));
      screen.generation = snapshot.generation.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (snapshot.sequence.load(std::memory_order_relaxed) == before) return screen;
    }
    if (attempt > 16) sched_yield();
  }
}

namespace internal {

void publish_screen_if_due() {
  if (now_ns() - last_publish_ns.load(std::memory_order_relaxed) >= kPublishInterval_ns) {
    publish_screen();
  }
}

// The timer's signal reads the host clock only when a publish may be due: in a signal handler
// that read costs more than all the rest of a tick (a third of a microsecond here, against a
// tenth for the kernel's whole tick). A signal stands for one period of the timer, so the
// periods since the last publish say when 16 ms may have passed; the clock then decides, since
// signals raised by hand (manual mode) come at any rate. Only the CPU thread and its own
// signals count, so a plain load and store suffice.
void publish_screen_on_timer_signal() {
  const std::int64_t unpublished =
      unpublished_ns.load(std::memory_order_relaxed) + timer_period_ns();
  unpublished_ns.store(unpublished, std::memory_order_relaxed);
  if (unpublished >= kPublishInterval_ns) publish_screen_if_due();
}

void reset_video() {
  cursor = CursorState{};
  unpublished_ns.store(0, std::memory_order_relaxed);
}

}  // namespace internal

}  // namespace pc
