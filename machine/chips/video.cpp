// The colour display adapter: 80 x 25 text cells at B800:0000 (character, then attribute) and the
// CRT controller's cursor, its position and its shape (start and end scan line; bit 5 of the start
// line switches it off). The adapter shows what lies in video memory, continuously.
//
// Host: the front end runs on another thread and must not read video memory while the CPU thread
// writes it. The CPU thread publishes a copy into a snapshot of atomic words under a sequence lock
// (no locks, async-signal-safe, so the timer signal can publish), about every 16 ms while it
// runs and every time it halts; readers retry until they copy one consistent snapshot.
//
// Only a change is published. The CPU thread keeps its own copy of what it published last and
// compares video memory and the cursor with it first: an unchanged screen costs that comparison
// and nothing else (no copy, no system call), which matters because an idle program halts, and
// so publishes, at every tick. A changed screen is copied with the machine's signals blocked and
// then wakes the front end through an eventfd, at most once between two of its frames: the
// front end asks for the next wake when it takes a snapshot.
//
// A halt compares only when the screen may have changed for a reason the timer does not see: an
// interrupt from a device (a key, whose answer the program draws before it halts again) or the
// cursor moved since the last publish; otherwise the timer's publish every 16 ms has it. So an
// idle program, which halts at every tick, does not read 8 KiB of cold memory at every tick.
#include "machine/chips/video.h"

#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "machine/chips/internal.h"
#include "machine/chips/memory.h"
#include "machine/host/host_signals.h"
#include "machine/host/tick_placement.h"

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
  std::atomic<std::uint64_t> checked{0};  // CPU thread writes; outside the sequence lock
};

Snapshot snapshot;
std::atomic<bool> publishing{false};

// CPU thread: what was published last. `published_valid` is false after a boot, so that the
// first publish always goes out.
std::array<std::uint8_t, kScreenBytes> published_text{};
CursorState published_cursor;
bool published_valid = false;

// The front end's wake: the eventfd (made at the first call of screen_wake_fd, kept for the
// process's life) and whether the front end waits for a wake now.
std::atomic<int> wake_fd{-1};
std::atomic<bool> wake_wanted{false};
std::once_flag wake_fd_made;

std::atomic<bool> input_since_publish{false};  // CPU thread and its signal handlers
std::atomic<std::int64_t> last_publish_ns{0};
// Timer signals still to come before a publish may be due, less one: counted down at each
// signal, it falls below zero at the signal that may find the publish due.
PC_TICK_STATE std::atomic<std::int32_t> signals_before_due{0};

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// The count for a publish due in `ns` (more than 0): a signal stands for one period of the
// timer (838 ns at the least).
void count_signals_until_due(std::int64_t ns) {
  const std::int64_t period = internal::timer_period_ns();
  const auto signals = static_cast<std::int32_t>((ns + period - 1) / period);
  signals_before_due.store(signals - 1, std::memory_order_relaxed);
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
  input_since_publish.store(true, std::memory_order_relaxed);
}

void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
  cursor.start_line = start_line;
  cursor.end_line = end_line;
  input_since_publish.store(true, std::memory_order_relaxed);
}

namespace {

// Only reads: a signal that comes meanwhile, publishes itself or switches tasks leaves nothing
// half done; at worst the answer is stale, and the next publish (16 ms at the latest) sees it.
bool changed_since_published() {
  return !published_valid || cursor != published_cursor ||
         std::memcmp(text_memory(), published_text.data(), kScreenBytes) != 0;
}

// Returns whether it published.
bool publish_unswitched() {
  // A publish already under way on this thread (none can be, with the signals blocked around
  // it, but the snapshot must never be written twice at once) leaves the work to it.
  if (publishing.exchange(true, std::memory_order_acquire)) return false;
  const std::uint32_t sequence = snapshot.sequence.load(std::memory_order_relaxed);
  snapshot.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(published_text.data(), text_memory(), kScreenBytes);
  published_cursor = cursor;
  published_valid = true;
  for (std::size_t i = 0; i < kWords; ++i) {
    std::uint64_t word;
    std::memcpy(&word, published_text.data() + i * sizeof word, sizeof word);
    snapshot.cells[i].store(word, std::memory_order_relaxed);
  }
  snapshot.cursor.store(pack(published_cursor), std::memory_order_relaxed);
  snapshot.generation.fetch_add(1, std::memory_order_relaxed);
  snapshot.sequence.store(sequence + 2, std::memory_order_release);
  publishing.store(false, std::memory_order_release);
  return true;
}

// Async-signal-safe: one write to the eventfd, and only when the front end waits for it.
void wake_front_end() {
  const int fd = wake_fd.load(std::memory_order_acquire);
  if (fd < 0 || !wake_wanted.exchange(false, std::memory_order_acq_rel)) return;
  const int saved_errno = errno;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
  errno = saved_errno;
}

}  // namespace

void publish_screen() {
  count_signals_until_due(kPublishInterval_ns);
  input_since_publish.store(false, std::memory_order_relaxed);
  const std::uint64_t checked = snapshot.checked.load(std::memory_order_relaxed) + 1;
  if (!changed_since_published()) {
    snapshot.checked.store(checked, std::memory_order_release);
    return;
  }
  bool published = false;
  {
    // The copy runs with the machine's signals blocked: a timer signal inside it may switch
    // tasks, and the half-written snapshot (odd sequence, publishing set) would then wait for
    // the interrupted task to run again, for good if that task is suspended or killed, while
    // every reader spins. A blocked signal is delivered when the mask is put back.
    const internal::MachineSignalsBlocked blocked;
    published = publish_unswitched();
  }
  snapshot.checked.store(checked, std::memory_order_release);
  if (published) wake_front_end();
}

int screen_wake_fd() {
  std::call_once(wake_fd_made, [] {
    wake_fd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), std::memory_order_release);
  });
  return wake_fd.load(std::memory_order_acquire);
}

void want_screen_wake() {
  const int fd = screen_wake_fd();
  if (fd < 0) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
  wake_wanted.store(true, std::memory_order_release);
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
      screen.checked = snapshot.checked.load(std::memory_order_acquire);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (snapshot.sequence.load(std::memory_order_relaxed) == before) return screen;
    }
    if (attempt > 16) sched_yield();
  }
}

std::uint64_t screen_generation() {
  return snapshot.generation.load(std::memory_order_acquire);
}

namespace internal {

PC_TICK_CODE void publish_screen_if_due() {
  const std::int64_t now = now_ns();
  const std::int64_t since = now - last_publish_ns.load(std::memory_order_relaxed);
  if (since >= kPublishInterval_ns) {
    last_publish_ns.store(now, std::memory_order_relaxed);
    publish_screen();
  } else {
    // Not due yet (signals raised faster than the timer's rate): the timer signal asks the
    // clock again only once its periods could have made up the rest.
    count_signals_until_due(kPublishInterval_ns - since);
  }
}

// The timer's signal reads the host clock only when a publish may be due: in a signal handler
// that read costs more than all the rest of a tick (a third of a microsecond here, against a
// tenth for the kernel's whole tick). A signal stands for one period of the timer, so the
// signals since the last publish say when 16 ms may have passed (a count of them, set at the
// publish, falls at each); the clock then decides, since signals raised by hand (manual mode)
// come at any rate. A host timer whose period alone is the publish interval or longer (the
// normal clock, 55 ms) makes every one of its signals a publish, and the clock is not asked: at
// 18 signals a second the read finds the clock's page cold and costs more than the comparison
// of the screen. Only the CPU thread and its own signals count; the decrement is one locked
// instruction, where a plain load and store take two more and measured no faster.
void publish_screen_on_timer_signal() {
  if (--signals_before_due >= 0) return;
  if (timer_period_ns() >= kPublishInterval_ns && host_timer_running()) {
    publish_screen();
  } else {
    publish_screen_if_due();
  }
}

void note_device_interrupt() { input_since_publish.store(true, std::memory_order_relaxed); }

// A publish that the timer's periods make due is the timer signal's own: its count never stays
// below zero past the signal.
void publish_screen_on_halt() {
  if (input_since_publish.load(std::memory_order_relaxed) || !host_timer_running()) {
    publish_screen();
  }
}

// The count was made at the old period: the next signal asks the clock.
void restart_publish_count() { signals_before_due.store(0, std::memory_order_relaxed); }

void reset_video() {
  input_since_publish.store(false, std::memory_order_relaxed);
  cursor = CursorState{};
  published_valid = false;
  restart_publish_count();
}

}  // namespace internal

}  // namespace pc
