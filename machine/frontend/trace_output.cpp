// The scheduling trace of a run: start, writes on demand, the outputs at the end.
#include "machine/frontend/trace_output.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "machine/frontend/trace_json.h"
#include "machine/frontend/trace_svg.h"
#include "machine/host/trace.h"

namespace pc {

namespace {

// Ties the recorder to its output files for one run: it starts recording, writes a snapshot on
// demand and writes the requested files at the end. start_trace_recording stores the request in
// `asked` without the lock, so it must run before another thread uses the rest. Snapshots and the
// final write build their Timeline under `writing`, and `finished` makes the final write happen
// once.
TraceOutputs asked;
std::mutex writing;  // one writer at a time (the end, a host key, the key script)
std::atomic<bool> finished{false};

bool ends_with(const std::string& text, const std::string& tail) {
  // The size test comes first, as the subtraction would wrap for a text shorter than the tail.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string write_timeline(const trace::Timeline& timeline, const std::string& path) {
  if (ends_with(path, ".svg")) return trace::write_text_file(path, trace::timeline_svg(timeline));
  return trace::write_json_file(timeline, path);
}

}  // namespace

bool start_trace_recording(const TraceOutputs& outputs, bool always) {
  // Stored even when nothing starts now, because the host key's path and the --trace-last limit
  // are read from it later.
  asked = outputs;
  if (!outputs.json && !outputs.svg && !always) return true;
  return trace::start();
}

std::string write_trace_now(const std::string& path) {
  std::lock_guard lock(writing);
  // Once the run has finished, recording is off but the ring can still be read, so a write is
  // allowed then too.
  if (!trace::recording() && !finished.load()) return path + ": the trace is not being recorded";
  trace::Timeline timeline = trace::build_timeline_now();
  // Widened to 64 bits before the multiplication: 5000 ms is 5,000,000,000 ns, more than 32 bits
  // hold.
  if (asked.last_ms != 0) trace::keep_last(timeline, std::uint64_t{asked.last_ms} * 1'000'000);
  return write_timeline(timeline, path);
}

std::string trace_path_for_key() { return asked.json.value_or("clocktst-trace.json"); }

bool start_trace_for_key() {
  // The lock keeps two callers from both finding no recording and starting it twice.
  std::lock_guard lock(writing);
  return trace::recording() || trace::start();
}

bool finish_trace_outputs() {
  // The exchange lets just the first caller go on; later calls report success without writing.
  if (finished.exchange(true)) return true;
  if (!asked.json && !asked.svg) {
    trace::stop();
    return true;
  }
  std::lock_guard lock(writing);
  // The end time is taken before recording stops, so that the last slice closes at the moment the
  // run ended.
  const std::uint64_t end = trace::now_ns();
  trace::stop();
  trace::Timeline timeline = trace::build_timeline(trace::reader(), end);
  if (asked.last_ms != 0) trace::keep_last(timeline, std::uint64_t{asked.last_ms} * 1'000'000);
  bool ok = true;
  if (asked.json) {
    const std::string error = trace::write_json_file(timeline, *asked.json);
    if (!error.empty()) std::fprintf(stderr, "clocktst: --trace: %s\n", error.c_str());
    // A failure of one output does not keep the other from being written; it only makes the result
    // false.
    ok = ok && error.empty();
  }
  if (asked.svg) {
    const std::string error = trace::write_text_file(*asked.svg, trace::timeline_svg(timeline));
    if (!error.empty()) std::fprintf(stderr, "clocktst: --timeline: %s\n", error.c_str());
    ok = ok && error.empty();
  }
  return ok;
}

}  // namespace pc
