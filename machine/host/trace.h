// Host: the scheduling trace. The kernel's and the machine's own hooks note what happens (which
// slot holds the processor, a task started or reaped, a tick held off, a key delivered, ...) into
// a ring of fixed-size records that was allocated before recording began. A record is written
// from wherever the hook runs, the timer's signal handler included: no allocation, no lock, no
// system call but the clock, which the vDSO serves. When the ring is full the oldest records are
// overwritten, and the reader counts them as dropped.
//
// Readers (the trace writers, trace_json.h and trace_svg.h) run on any thread, at any time: each
// record carries a sequence word, so a reader skips one that is being written or overwritten.
//
// When tracing is off, a hook costs one load and one predictable branch. A build configured
// with CLOCKTST_TRACE_HOOKS=OFF has no hooks at all (the figure the bench compares with).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pc::trace {

// What a record says. `slot` is a task slot (0 to 31) or -1; `a` and `b` as listed.
enum class Kind : std::uint8_t {
  Run = 1,        // slot takes the processor (its slice begins; the previous one's ends)
  HaltBegin,      // the processor halts (waits for an interrupt) while slot holds it
  HaltEnd,        // the interrupt that ends the halt has come
  Start,          // slot's task is started; b = its entry function's address
  StartRefused,   // a = the reason (StartRefusal)
  KillRequested,  // a = the kill requests now
  Reaped,         // slot's task is reaped
  Suspended,      // a = the suspend count now
  Resumed,        // a = the suspend count now
  SleepSet,       // b = the sleep count set
  HeldOff,        // a tick found a guard holding; a = the guard (Guard)
  LostTick,       // b = timer expirations the host could not deliver
  KeyDelivered,   // a = the key word (scan code high, character low)
  Tasks,          // a = occupied slots
  KeyboardFill,   // a = keys waiting in the BIOS keyboard ring
  Tick,           // a timer interrupt reached the kernel
  Pause,          // the processor was parked by the host (no tick meanwhile)
  Continue,       // and let go again
};

enum class StartRefusal : std::uint16_t { Pending = 1, TableFull = 2, NoEntry = 3 };
enum class Guard : std::uint16_t { Dos = 1, Disk = 2, Video = 3, Serial = 4, Semaphore = 5 };

struct Event {
  std::uint64_t ns = 0;  // since the trace began
  Kind kind{};
  std::int8_t slot = -1;
  std::uint16_t a = 0;
  std::uint64_t b = 0;
};

namespace detail {
// Who listens to the hooks: the ring (tracing) and the host's task panel.
inline constexpr std::uint8_t kRecording = 1;
inline constexpr std::uint8_t kWatching = 2;
extern std::atomic<std::uint8_t> listeners;
void record(Kind kind, int slot, std::uint16_t a, std::uint64_t b);
void halt_begins();
void interrupt_taken();
}  // namespace detail

// The hooks call this. With tracing off it is the one branch; async-signal-safe.
inline void note(Kind kind, int slot, std::uint16_t a = 0, std::uint64_t b = 0) {
#ifndef CLOCKTST_NO_TRACE_HOOKS
  if ((detail::listeners.load(std::memory_order_relaxed) & detail::kRecording) != 0) [[unlikely]] {
    detail::record(kind, slot, a, b);
  }
#else
  (void)kind, (void)slot, (void)a, (void)b;
#endif
}

inline bool recording() {
#ifndef CLOCKTST_NO_TRACE_HOOKS
  return (detail::listeners.load(std::memory_order_relaxed) & detail::kRecording) != 0;
#else
  return false;
#endif
}

// The processor halts, and an interrupt is taken (which ends a halt, if one is open).
inline void note_halt() {
  if (recording()) detail::halt_begins();
}
inline void note_interrupt() {
  if (recording()) detail::interrupt_taken();
}

// A key has reached the BIOS keyboard ring, which now holds `fill` keys.
inline void note_key(std::uint16_t word, std::uint16_t fill) {
  note(Kind::KeyDelivered, -1, word);
  note(Kind::KeyboardFill, -1, fill);
}

// Whether anyone listens (the trace or the task panel): hooks that do more than note() test it.
inline bool on() {
#ifndef CLOCKTST_NO_TRACE_HOOKS
  return detail::listeners.load(std::memory_order_relaxed) != 0;
#else
  return false;
#endif
}

// The task panel watches the kernel's hooks while it is shown (task_view.h).
void set_watching(bool watching);

// The lost-tick hook: the host's timer could not deliver `expirations` of its periods in time.
// Whoever counts the timer's overruns calls it.
inline void note_lost_ticks(std::uint64_t expirations) {
  note(Kind::LostTick, -1, 0, expirations);
}

// Starts recording into a ring of `records` entries (allocated here, before recording; any
// earlier trace is forgotten); the clock's zero is now. False when the memory is refused.
inline constexpr std::size_t kDefaultRecords = std::size_t{1} << 18;
bool start(std::size_t records = kDefaultRecords);
// Stops recording; what was recorded stays readable until the next start.
void stop();
bool hooks_built();  // false in a build configured without the hooks

// What a reader sees: the records still in the ring, oldest first, and how many were lost.
struct Reader {
  // Copies the records noted so far (from where the last read stopped) into `out`, at most
  // `capacity` of them; returns the number copied (0 when there is nothing more).
  std::size_t read(Event* out, std::size_t capacity);
  std::uint64_t dropped() const { return dropped_; }  // overwritten before they could be read
  std::uint64_t next_ = 0;
  std::uint64_t end_ = 0;
  std::uint64_t dropped_ = 0;
};
// A reader over everything recorded up to now.
Reader reader();

// Nanoseconds since the trace began (the records' clock).
std::uint64_t now_ns();

}  // namespace pc::trace
