// The scheduling trace's records turned into slices, halts, instants and counters.
#include "machine/frontend/trace_model.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>


namespace pc::trace {

namespace {

// Replays the trace's records in order and rebuilds from them who held the processor, when it was
// halted and what happened in between. build_timeline does this in one pass and returns a
// self-contained Timeline; keep_last may then trim it to its final stretch. The naming functions
// work on the finished result and give the pictures their labels. Slices and slots refer to entry
// functions by index into Timeline::entries, so that list must keep its order once slices exist.
constexpr std::uint64_t kRateWindowNs = 200'000'000;  // ticks per second, sampled every 200 ms

// Returns the index of the name, adding it at the end if it is new, so indices handed out earlier
// stay valid. The search is linear, which suits a short list of distinct functions.
int find_or_add(std::vector<std::string>& names, const std::string& name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  names.push_back(name);
  return static_cast<int>(names.size()) - 1;
}

}  // namespace

std::string entry_name(std::uint64_t address) {
  Dl_info info{};
  if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 ||
      info.dli_sname == nullptr) {
    return "";
  }
  std::string name = info.dli_sname;
  int status = 0;
  // The demangler returns a malloc'ed buffer that must be freed here, or null for a name that is
  // not mangled, such as a C function's; the raw symbol is then kept.
  if (char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status)) {
    name = plain;
    std::free(plain);
  }
  // The parameter list goes first because its types may contain "::" themselves:
  // "pc::demo::blink(std::string)" becomes "pc::demo::blink" and then "blink".
  if (const auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
  if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

std::string Timeline::slot_name(int slot) const {
  std::string name = "slot " + std::to_string(slot);
  if (slot == 0) return name + " main program";
  // A slot can be reused by several tasks, so up to three names are joined by slashes, with "/..."
  // for more: "slot 3 A/B/C/...".
  const auto& seen = slot_entries[slot];
  for (std::size_t i = 0; i < seen.size() && i < 3; ++i) {
    name += (i == 0 ? " " : "/") + entries[static_cast<std::size_t>(seen[i])];
  }
  if (seen.size() > 3) name += "/...";
  return name;
}

std::string Timeline::slice_name(const Slice& slice) const {
  if (slice.slot == 0) return "main program";
  if (slice.entry >= 0) return entries[static_cast<std::size_t>(slice.entry)];
  // Reached when a slot ran without a Start record for it having been read, for instance because
  // that record was dropped.
  return "slot " + std::to_string(slice.slot);
}

std::uint64_t Timeline::ticks() const {
  std::uint64_t n = 0;
  for (const auto& i : instants) n += i.kind == Kind::Tick ? 1 : 0;
  return n;
}

// Works as a small state machine: `running` and `current` say which slot has the processor and
// since when, `halted` whether it is halted. In a trace from zero, Run for slot 2 at 5 ms and Run
// for slot 0 at 8 ms give slot 0 from 0 to 5 ms, slot 2 from 5 to 8 ms, and slot 0 again until
// `end_ns`.
Timeline build_timeline(Reader reader, std::uint64_t end_ns) {
  Timeline t;
  t.end_ns = end_ns;
  int running = 0;
  bool have_first = false;
  Slice current;  // the slice of `running`, open
  bool halted = false;
  std::uint64_t halt_begin = 0;
  int slot_entry[kSlots];
  for (int& e : slot_entry) e = -1;
  std::uint64_t window_begin = 0, window_ticks = 0;

  auto close_halt = [&](std::uint64_t ns) {
    if (!halted) return;
    halted = false;
    t.halts.push_back({current.slot, halt_begin, ns});
    current.halted_ns += ns - halt_begin;
  };
  auto close_slice = [&](std::uint64_t ns) {
    // The halt must be closed first: it adds to current.halted_ns, which is copied with the slice
    // below. A halt still open at a switch therefore ends at the switch.
    close_halt(ns);
    current.end_ns = ns;
    // A slice of no length is dropped, such as the opening one when the first record is itself a
    // switch at the trace's begin.
    if (current.end_ns > current.begin_ns) t.slices.push_back(current);
  };
  auto open_slice = [&](int slot, std::uint64_t ns) {
    current = Slice{};
    current.slot = slot;
    current.begin_ns = ns;
    // The entry is fixed when the slice opens, so a Start for this slot that comes later names
    // only its next slices.
    current.entry = slot_entry[slot];
    t.slot_used[slot] = true;
  };

  Event events[1024];
  for (std::size_t n; (n = reader.read(events, std::size(events))) != 0;) {
    for (std::size_t i = 0; i < n; ++i) {
      const Event& e = events[i];
      if (!have_first) {
        // With nothing dropped the trace begins at its clock's zero, when the main program held
        // the processor; else at its oldest record.
        have_first = true;
        t.begin_ns = reader.dropped() == 0 ? 0 : e.ns;
        window_begin = t.begin_ns;
        open_slice(0, t.begin_ns);
      }
      // A record without a valid slot is charged to the slot that holds the processor, which also
      // keeps the array indices below in range.
      const int slot = e.slot >= 0 && e.slot < kSlots ? e.slot : running;
      // Windows that end at or before this record are closed first, so a tick exactly on a
      // boundary counts in the next one. A quiet stretch yields one zero sample per window. With
      // 20 ticks in 200 ms the sample is 20 * 1e9 / 2e8 = 100 per second, stamped at the window's
      // end. The last, unfinished window gives no sample.
      while (e.ns >= window_begin + kRateWindowNs) {
        window_begin += kRateWindowNs;
        t.ticks_per_second.push_back(
            {window_begin, static_cast<double>(window_ticks) * 1e9 / kRateWindowNs});
        window_ticks = 0;
      }
      switch (e.kind) {
        case Kind::Run:
          if (slot == running) break;
          close_slice(e.ns);
          running = slot;
          open_slice(slot, e.ns);
          break;
        case Kind::HaltBegin:
          // A repeated HaltBegin keeps the earlier start time.
          if (!halted) {
            halted = true;
            halt_begin = e.ns;
          }
          break;
        case Kind::HaltEnd:
          close_halt(e.ns);
          break;
        case Kind::Start: {
          const std::string name = entry_name(e.b);
          const int entry = find_or_add(t.entries, name.empty() ? "task" : name);
          slot_entry[slot] = entry;
          auto& seen = t.slot_entries[slot];
          // Each entry is listed once per slot, in order of first start; comparing with the last
          // one spares the search when the same task is started again.
          if (seen.empty() || seen.back() != entry) {
            bool known = false;
            for (int k : seen) known = known || k == entry;
            if (!known) seen.push_back(entry);
          }
          t.slot_used[slot] = true;
          t.instants.push_back({slot, e.ns, e.kind, e.a, e.b});
          break;
        }
        case Kind::Tasks:
          t.tasks.push_back({e.ns, static_cast<double>(e.a)});
          break;
        case Kind::KeyboardFill:
          t.keyboard_fill.push_back({e.ns, static_cast<double>(e.a)});
          break;
        case Kind::Tick:
          ++window_ticks;
          t.instants.push_back({running, e.ns, e.kind, e.a, e.b});
          break;
        default:
          t.instants.push_back({slot, e.ns, e.kind, e.a, e.b});
          // Only a slot the record itself named needs marking; the running slot was marked when
          // its slice opened.
          if (e.slot >= 0 && e.slot < kSlots) t.slot_used[slot] = true;
          break;
      }
    }
  }
  t.dropped = reader.dropped();
  // Without records no slice is open, so the timeline is left empty with a length of zero.
  if (!have_first) {
    t.begin_ns = end_ns;
    return t;
  }
  // The times are unsigned, so an end before the last slice's begin would make later differences
  // wrap to huge values.
  if (end_ns < current.begin_ns) end_ns = current.begin_ns;
  t.end_ns = end_ns;
  close_slice(end_ns);
  const std::uint64_t ticks = t.ticks();
  if (ticks > 1) {
    std::uint64_t first = 0, last = 0;
    for (const auto& i : t.instants) {
      if (i.kind != Kind::Tick) continue;
      if (first == 0) first = i.ns;
      last = i.ns;
    }
    // n ticks span n - 1 periods: ticks at 10, 20 and 30 ms give (30 - 10) / 2 = 10 ms. With fewer
    // than two ticks the period stays 0, meaning unknown.
    t.tick_period_ns = static_cast<double>(last - first) / static_cast<double>(ticks - 1);
  }
  return t;
}

Timeline build_timeline_now() { return build_timeline(reader(), now_ns()); }

// With an end at 5000 ms and a window of 1000 ms the cut is at 4000 ms: a slice from 3900 to 4200
// ms becomes 4000 to 4200, and one ending exactly at 4000 goes. The early return also keeps the
// subtraction below from wrapping. Entry names and the tick period stay those of the whole trace.
void keep_last(Timeline& t, std::uint64_t window_ns) {
  if (t.end_ns - t.begin_ns <= window_ns) return;
  const std::uint64_t from = t.end_ns - window_ns;
  t.begin_ns = from;
  auto cut = [from](auto& spans) {
    std::erase_if(spans, [from](const auto& s) { return s.end_ns <= from; });
    for (auto& s : spans) s.begin_ns = std::max(s.begin_ns, from);
  };
  cut(t.slices);
  cut(t.halts);
  std::erase_if(t.instants, [from](const Instant& i) { return i.ns < from; });
  for (auto* samples : {&t.tasks, &t.ticks_per_second, &t.keyboard_fill}) {
    std::erase_if(*samples, [from](const CounterSample& c) { return c.ns < from; });
  }
  // Halts need no pass of their own, since they lie inside slices.
  for (bool& used : t.slot_used) used = false;
  for (const auto& s : t.slices) t.slot_used[s.slot] = true;
  for (const auto& i : t.instants) t.slot_used[i.slot] = true;
}

const char* instant_name(Kind kind) {
  switch (kind) {
    case Kind::Start: return "start";
    case Kind::StartRefused: return "start refused";
    case Kind::KillRequested: return "kill requested";
    case Kind::Reaped: return "reaped";
    case Kind::Suspended: return "suspended";
    case Kind::Resumed: return "resumed";
    case Kind::SleepSet: return "sleep set";
    case Kind::HeldOff: return "tick held off";
    case Kind::LostTick: return "lost tick";
    case Kind::KeyDelivered: return "key delivered";
    case Kind::Tick: return "tick";
    case Kind::Pause: return "paused";
    case Kind::Continue: return "continued";
    default: return "event";
  }
}

// What `a` and `b` mean depends on the kind, so each case reads only its own field. Values outside
// the listed enumerators, and kinds without a detail, give "", which callers take as nothing to
// show.
std::string instant_detail(const Instant& instant) {
  char text[64] = "";
  switch (instant.kind) {
    case Kind::StartRefused:
      switch (static_cast<StartRefusal>(instant.a)) {
        case StartRefusal::Pending: return "a start already pending";
        case StartRefusal::TableFull: return "table full";
        case StartRefusal::NoEntry: return "no entry function";
      }
      return "";
    case Kind::HeldOff:
      switch (static_cast<Guard>(instant.a)) {
        case Guard::Dos: return "DOS busy";
        case Guard::Disk: return "disk BIOS busy";
        case Guard::Video: return "video BIOS busy";
        case Guard::Serial: return "serial handler busy";
        case Guard::Semaphore: return "semaphore";
      }
      return "";
    case Kind::KillRequested: std::snprintf(text, sizeof text, "requests %u", instant.a); break;
    case Kind::Suspended:
    case Kind::Resumed: std::snprintf(text, sizeof text, "count %u", instant.a); break;
    case Kind::SleepSet:
      std::snprintf(text, sizeof text, "%llu ticks", static_cast<unsigned long long>(instant.b));
      break;
    case Kind::LostTick:
      std::snprintf(text, sizeof text, "%llu lost", static_cast<unsigned long long>(instant.b));
      break;
    case Kind::KeyDelivered: std::snprintf(text, sizeof text, "key %04X", instant.a); break;
    default: break;
  }
  return text;
}

}  // namespace pc::trace
