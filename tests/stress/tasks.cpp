// The tasks of the tick storm. Both kinds check themselves at every step: that the slot they
// started in is still the running slot, that they never run while suspended or asleep, and, once
// they find themselves marked for killing, which ticks they still see. A busy task computes the
// checksums of a fixed pattern, in integers and in floating point, over many time slices, with an
// errno of its own; a disk task writes its numbered test file through DOS in text mode and then
// goes on as a busy task until it is killed.
//
// Task code takes no host lock: no allocation, no stdio; formatting into a buffer of its own
// (snprintf) is all it uses of the host library.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/pc.h"
#include "stress.h"

namespace stress {

volatile Registration registration[kMaxTasks];
volatile TaskRecord record[kMaxTasks];

namespace {

constexpr std::size_t kPatternBytes = 16 * 1024;
constexpr std::size_t kChunkBytes = 256;  // bytes summed between two self-checks

std::uint8_t pattern[kPatternBytes];
std::uint32_t expected_sum;
double expected_float_sum;

struct Sums {
  std::uint32_t sum = 0;
  double float_sum = 0.0;
};

void add_chunk(Sums& s, std::size_t from) {
  for (std::size_t i = from; i < from + kChunkBytes; ++i) {
    s.sum = s.sum * 31u + pattern[i];
    s.float_sum += pattern[i] * 0.25 + 1.0 / (1.0 + pattern[i]);
  }
}

// The checks a task makes about itself whenever it holds the processor.
void check_self(std::int16_t me) {
  if (CurrTaskIndex != me) report(Fault::WrongSlot, me, CurrTaskIndex);
  if (IsTaskSuspended(me) != 0) report(Fault::SuspendedRan, me, IsTaskSuspended(me));
  if (GetTaskSleepTimer(me) != 0) report(Fault::SleepingRan, me, GetTaskSleepTimer(me));
  if (IsTaskToBeKilled(me) != 0) {
    // The kill fields change in one step that no tick splits: the tick that reaps the task could
    // otherwise come between two of the writes and leave the new task's first tick beside the
    // last tick of the slot's previous task.
    pc::cli();
    const auto now = static_cast<std::uint32_t>(ReadTimer());
    if (!record[me].saw_kill) {
      record[me].first_kill_tick = now;
      record[me].saw_kill = true;
    }
    record[me].last_kill_tick = now;
    pc::sti();
  }
  record[me].progress = record[me].progress + 1;
}

// Runs one DOS call (or a stretch with Semafore raised), during which ticks count for no time
// slice; once the task is marked for killing, those ticks are kept apart from the others. The
// end of the stretch is a tick the task has seen, too: the tick that reaps it may come before
// its next self-check, and the guarded ticks must lie inside the span they are taken from. Both
// fields change in one step that no tick splits, as in check_self.
template <typename Call>
auto guarded(std::int16_t me, Call call) {
  const auto from = static_cast<std::uint32_t>(ReadTimer());
  const auto result = call();
  pc::cli();
  if (record[me].saw_kill) {
    const auto to = static_cast<std::uint32_t>(ReadTimer());
    record[me].guarded_ticks = record[me].guarded_ticks + (to - from);
    record[me].last_kill_tick = to;
  }
  pc::sti();
  return result;
}

// The first thing a task does: name itself and take the registration the controller left.
std::int16_t start_task(Kind kind) {
  const std::int16_t me = CurrTaskIndex;
  if (me <= 0 || me >= kMaxTasks) {
    report(Fault::WrongSlot, me);
    for (;;) pc::halt();
  }
  if (registration[me].kind != kind) report(Fault::WrongTask, me, int(registration[me].kind), int(kind));
  record[me].serial = registration[me].serial;
  check_self(me);
  return me;
}

// Checksum rounds until the task is reaped. Every round has an errno of its own, which must come
// through all the switches of the round unchanged.
[[noreturn]] void compute_forever(std::int16_t me) {
  for (std::uint32_t round = 1;; ++round) {
    const int own_errno = 1000 + me * 64 + static_cast<int>(round % 64);
    errno = own_errno;
    Sums s;
    for (std::size_t at = 0; at < kPatternBytes; at += kChunkBytes) {
      add_chunk(s, at);
      check_self(me);
    }
    if (s.sum != expected_sum || s.float_sum != expected_float_sum) {
      report(Fault::Checksum, me, s.sum, expected_sum);
    }
    if (errno != own_errno) report(Fault::Errno, me, errno, own_errno);
  }
}

// Piece 0 is the header, pieces 1 to n - 2 the numbered lines, piece n - 1 the trailer.
std::size_t format_piece(std::uint32_t serial, std::size_t piece, char (&out)[96]) {
  const std::size_t last = file_pieces(serial) - 1;
  int n = 0;
  if (piece == 0) {
    n = std::snprintf(out, sizeof out, "stress file %u\n", serial);
  } else if (piece < last) {
    n = std::snprintf(out, sizeof out, "%u:%zu %08x\n", serial, piece,
                      static_cast<unsigned>((serial * 2654435761u) ^ (piece * 40503u)));
  } else {
    n = std::snprintf(out, sizeof out, "end of file %u, %zu lines\n", serial, last - 1);
  }
  return static_cast<std::size_t>(n);
}

}  // namespace

void prepare_tasks() {
  std::uint32_t x = 0x12345678u;
  for (auto& byte : pattern) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  Sums s;
  for (std::size_t at = 0; at < kPatternBytes; at += kChunkBytes) add_chunk(s, at);
  expected_sum = s.sum;
  expected_float_sum = s.float_sum;
  for (auto& r : record) r.handle = -1;
}

void file_name(std::uint32_t serial, char (&name)[32]) {
  std::snprintf(name, sizeof name, "storm%06u.txt", serial);
}

// Between 40 and 295 lines, from the serial.
std::size_t file_pieces(std::uint32_t serial) { return 2 + 40 + (serial * 7919u) % 256u; }

std::string file_bytes(std::uint32_t serial, std::size_t pieces) {
  std::string bytes;
  char piece[96];
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t n = format_piece(serial, i, piece);
    for (std::size_t k = 0; k < n; ++k) {
      if (piece[k] == '\n') bytes += '\r';
      bytes += piece[k];
    }
  }
  return bytes;
}

void BusyTask() { compute_forever(start_task(Kind::Busy)); }

void DiskTask() {
  const std::int16_t me = start_task(Kind::Disk);
  const std::uint32_t serial = record[me].serial;
  char name[32];
  file_name(serial, name);

  // Opening and recording the handle, and closing and forgetting it, are each one step that no
  // switch (and so no reaping) can split: the controller closes what a killed task left open.
  const int handle = guarded(me, [&] {
    const SemaforeHeld held;
    const int h = pc::open(name, pc::O_CREATE | pc::O_TRUNCATE | pc::O_WRITE | pc::O_TEXT,
                           pc::S_READ | pc::S_WRITE);
    record[me].handle = h;
    return h;
  });
  if (handle == -1) {
    report(Fault::DiskFailed, me, pc::errno_dos(), 0);
    compute_forever(me);
  }
  bool ok = true;
  char piece[96];
  for (std::size_t i = 0; ok && i < file_pieces(serial); ++i) {
    const auto n = static_cast<unsigned>(format_piece(serial, i, piece));
    const int written = guarded(me, [&] { return pc::write(handle, piece, n); });
    if (written != static_cast<int>(n)) {
      report(Fault::DiskFailed, me, written, pc::errno_dos());
      ok = false;
    }
    check_self(me);
    Sums between;  // some computing between two lines, so that kills find files half written
    for (std::size_t at = 0; at < 8 * kChunkBytes; at += kChunkBytes) add_chunk(between, at);
  }
  guarded(me, [&] {
    const SemaforeHeld held;
    if (pc::close(handle) != 0) ok = false;
    record[me].handle = -1;
    record[me].file_done = ok;
    return 0;
  });
  compute_forever(me);
}

}  // namespace stress
