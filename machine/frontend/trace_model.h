// The scheduling trace as a timeline: the ring's records (machine/trace.h) turned into what the
// trace's two pictures draw, the JSON trace for the common viewers (trace_json.h) and the SVG
// timeline (trace_svg.h). Built on any thread, outside the signal handlers.
//
// A slice is a stretch of time in which one slot held the processor: from the record that gave it
// the processor to the next such record (or the end of the trace). Before the first of them the
// main program (slot 0) holds it, as it does from power-on. Halts lie inside their slot's slice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/host/trace.h"

namespace pc::trace {

inline constexpr int kSlots = 32;

struct Slice {
  int slot = 0;
  std::uint64_t begin_ns = 0, end_ns = 0;
  std::uint64_t halted_ns = 0;  // of it, the processor halted
  int entry = -1;               // index into Timeline::entries, -1 for the main program
};

struct Span {  // a halt inside a slice
  int slot = 0;
  std::uint64_t begin_ns = 0, end_ns = 0;
};

struct Instant {
  int slot = 0;  // the slot it concerns, or for a machine event the slot that held the processor
  std::uint64_t ns = 0;
  Kind kind{};
  std::uint16_t a = 0;
  std::uint64_t b = 0;
};

struct CounterSample {
  std::uint64_t ns = 0;
  double value = 0;
};

struct Timeline {
  std::uint64_t begin_ns = 0, end_ns = 0;
  std::uint64_t dropped = 0;        // records lost before they could be read
  double tick_period_ns = 0;        // of the timer when the trace was written, 0 when unknown
  std::vector<Slice> slices;
  std::vector<Span> halts;
  std::vector<Instant> instants;
  std::vector<CounterSample> tasks, ticks_per_second, keyboard_fill;
  std::vector<std::string> entries;  // names of the entry functions seen, in order of first start
  std::vector<int> slot_entries[kSlots];  // per slot, the entries it ran (indices), in order
  bool slot_used[kSlots] = {};

  std::string slot_name(int slot) const;   // "slot 3 SimpleTask", "slot 0 main program"
  std::string slice_name(const Slice& slice) const;
  std::uint64_t ticks() const;  // timer ticks seen in the trace
};

// Everything recorded so far; `end_ns` closes the last slice (now, for a trace still running).
Timeline build_timeline(Reader reader, std::uint64_t end_ns);
Timeline build_timeline_now();

// Keeps only the last `window_ns` of the timeline: slices and halts cut at its start, instants
// and counter samples before it dropped, and the lanes of slots that no longer appear removed.
void keep_last(Timeline& timeline, std::uint64_t window_ns);

// The function's name at `address` as the program calls it (namespace and signature dropped),
// or "" when the host cannot tell.
std::string entry_name(std::uint64_t address);

// What an instant is called in the pictures: "start", "start refused", "kill requested", ...
const char* instant_name(Kind kind);
// Its detail: "table full", "semaphore", "key 1E61", ...
std::string instant_detail(const Instant& instant);

}  // namespace pc::trace
