// Host: the scheduling trace's ring.
//
// Every record is four atomic words: a sequence word and the three words of the event. The writer
// claims an index with one fetch_add (a signal that comes meanwhile claims the next one, so
// nested writers never share a record), marks the record as being written, stores the event and
// publishes it with the sequence word index + 1. A reader accepts a record only when the sequence
// word reads index + 1 before and after it copies the event: else the record is still being
// written, or was overwritten by a writer that went round the ring.
#include "machine/host/trace.h"

#include <time.h>

#include <new>

#include "machine/host/tick_placement.h"

namespace pc::trace {

namespace detail {
PC_TICK_STATE std::atomic<std::uint8_t> listeners{0};
}  // namespace detail

namespace {

struct Record {
  std::atomic<std::uint64_t> sequence{0};  // index + 1 once written; 0 while being written
  std::atomic<std::uint64_t> ns{0};
  std::atomic<std::uint64_t> word{0};  // kind | slot << 8 | a << 16
  std::atomic<std::uint64_t> b{0};
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

Record* ring = nullptr;
std::size_t ring_size = 0;  // a power of two
std::atomic<std::uint64_t> head{0};
std::int64_t epoch_ns = 0;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

std::size_t round_up_to_power_of_two(std::size_t n) {
  std::size_t size = 1;
  while (size < n) size <<= 1;
  return size;
}

}  // namespace

namespace detail {

void record(Kind kind, int slot, std::uint16_t a, std::uint64_t b) {
  const std::uint64_t index = head.fetch_add(1, std::memory_order_relaxed);
  Record& r = ring[index & (ring_size - 1)];
  r.sequence.store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  r.ns.store(static_cast<std::uint64_t>(monotonic_ns() - epoch_ns), std::memory_order_relaxed);
  r.word.store(static_cast<std::uint64_t>(kind) | (std::uint64_t{std::uint8_t(slot)} << 8) |
                   (std::uint64_t{a} << 16),
               std::memory_order_relaxed);
  r.b.store(b, std::memory_order_relaxed);
  r.sequence.store(index + 1, std::memory_order_release);
}

namespace {
std::atomic<bool> halted{false};
}  // namespace

void halt_begins() {
  if (!halted.exchange(true, std::memory_order_relaxed)) record(Kind::HaltBegin, -1, 0, 0);
}

void interrupt_taken() {
  if (halted.exchange(false, std::memory_order_relaxed)) record(Kind::HaltEnd, -1, 0, 0);
}

}  // namespace detail

namespace {

void set_listener(std::uint8_t bit, bool listen) {
  if (listen) {
    detail::listeners.fetch_or(bit, std::memory_order_relaxed);
  } else {
    detail::listeners.fetch_and(static_cast<std::uint8_t>(~bit), std::memory_order_relaxed);
  }
}

}  // namespace

void set_watching(bool watching) { set_listener(detail::kWatching, watching); }

bool start(std::size_t records) {
  set_listener(detail::kRecording, false);
  const std::size_t size = round_up_to_power_of_two(records < 2 ? 2 : records);
  if (ring == nullptr || ring_size != size) {
    // An earlier ring is kept, not freed: a writer inside a signal handler may still hold it.
    Record* fresh = new (std::nothrow) Record[size];
    if (fresh == nullptr) return false;
    ring = fresh;
    ring_size = size;
  } else {
    for (std::size_t i = 0; i < ring_size; ++i) {
      ring[i].sequence.store(0, std::memory_order_relaxed);
    }
  }
  head.store(0, std::memory_order_relaxed);
  epoch_ns = monotonic_ns();
  std::atomic_thread_fence(std::memory_order_seq_cst);
  set_listener(detail::kRecording, true);
  return true;
}

void stop() {
  set_listener(detail::kRecording, false);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

bool hooks_built() {
#ifdef CLOCKTST_NO_TRACE_HOOKS
  return false;
#else
  return true;
#endif
}

std::uint64_t now_ns() { return static_cast<std::uint64_t>(monotonic_ns() - epoch_ns); }

Reader reader() {
  Reader r;
  r.end_ = ring == nullptr ? 0 : head.load(std::memory_order_acquire);
  r.next_ = r.end_ > ring_size ? r.end_ - ring_size : 0;
  r.dropped_ = r.next_;
  return r;
}

std::size_t Reader::read(Event* out, std::size_t capacity) {
  std::size_t copied = 0;
  while (copied < capacity && next_ < end_) {
    const std::uint64_t index = next_++;
    const Record& r = ring[index & (ring_size - 1)];
    const std::uint64_t before = r.sequence.load(std::memory_order_acquire);
    Event event;
    event.ns = r.ns.load(std::memory_order_relaxed);
    const std::uint64_t word = r.word.load(std::memory_order_relaxed);
    event.b = r.b.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::uint64_t after = r.sequence.load(std::memory_order_relaxed);
    if (before != index + 1 || after != index + 1) {
      ++dropped_;
      continue;
    }
    event.kind = static_cast<Kind>(word & 0xFF);
    event.slot = static_cast<std::int8_t>((word >> 8) & 0xFF);
    event.a = static_cast<std::uint16_t>(word >> 16);
    out[copied++] = event;
  }
  return copied;
}

}  // namespace pc::trace
