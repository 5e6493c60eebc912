// Host: the kernel's view of its tasks for the host's panel, under a sequence lock of atomic
// words (lock-free, async-signal-safe), as the screen's snapshot is.
#include "machine/host/task_view.h"

#include "machine/host/host_signals.h"
#include "machine/host/internal.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <type_traits>

namespace pc {

namespace {

static_assert(std::is_trivially_copyable_v<TaskView>);
constexpr std::size_t kWords = (sizeof(TaskView) + 7) / 8;

struct Published {
  std::atomic<std::uint32_t> sequence{0};  // odd while being written
  std::atomic<std::uint64_t> words[kWords]{};
};

Published published;
std::atomic<bool> publishing{false};
std::atomic<void (*)()> publisher{nullptr};

void publish_unswitched(const TaskView& view);

}  // namespace

// The copy runs with the machine's signals blocked, so that no task switch and no park of the
// processor can leave it half written (readers would wait for it meanwhile).
void publish_task_view(const TaskView& view) {
  const internal::MachineSignalsBlocked blocked;
  publish_unswitched(view);
}

namespace {
void publish_unswitched(const TaskView& view) {
  if (publishing.exchange(true, std::memory_order_acquire)) return;
  static std::uint64_t generation = 0;
  TaskView numbered = view;
  numbered.generation = ++generation;
  std::uint64_t words[kWords] = {};
  std::memcpy(words, &numbered, sizeof numbered);
  const std::uint32_t sequence = published.sequence.load(std::memory_order_relaxed);
  published.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (std::size_t i = 0; i < kWords; ++i) {
    published.words[i].store(words[i], std::memory_order_relaxed);
  }
  published.sequence.store(sequence + 2, std::memory_order_release);
  publishing.store(false, std::memory_order_release);
}
}  // namespace

TaskView task_view() {
  std::uint64_t words[kWords];
  for (int attempt = 0;; ++attempt) {
    if (attempt > 10'000) return TaskView{};  // never seen whole: as if none had been published
    const std::uint32_t before = published.sequence.load(std::memory_order_acquire);
    if ((before & 1) == 0) {
      for (std::size_t i = 0; i < kWords; ++i) {
        words[i] = published.words[i].load(std::memory_order_relaxed);
      }
      std::atomic_thread_fence(std::memory_order_acquire);
      if (published.sequence.load(std::memory_order_relaxed) == before) break;
    }
    if (attempt > 16) sched_yield();
  }
  TaskView view;
  std::memcpy(&view, words, sizeof view);
  return view;
}

void set_task_view_publisher(void (*fn)()) { publisher.store(fn, std::memory_order_release); }

void run_task_view_publisher() {
  if (auto fn = publisher.load(std::memory_order_acquire)) fn();
}

}  // namespace pc
