// The scheduling trace of a run: recording from boot when --trace or --timeline asks for it,
// written when the program ends and on demand (the host key, the key script's {trace FILE}).
#pragma once

#include <optional>
#include <string>

namespace pc {

struct TraceOutputs {
  std::optional<std::string> json;  // --trace FILE
  std::optional<std::string> svg;   // --timeline FILE
  std::uint32_t last_ms = 0;        // --trace-last MS: only the end (0: all of it)
};

// Before boot: starts recording when either output is asked for (or `always`, so that a trace
// can be written on demand). False when the ring's memory is refused.
bool start_trace_recording(const TraceOutputs& outputs, bool always);

// Writes what has been recorded so far as JSON (or, for a name ending in .svg, the timeline)
// to `path`; "" or the reason it could not. Any thread; recording goes on.
std::string write_trace_now(const std::string& path);

// Where the host key writes the trace: the --trace file, else clocktst-trace.json here.
std::string trace_path_for_key();
// The host key's recording: started when the key is first pressed without a trace being
// recorded (false when the ring's memory is refused).
bool start_trace_for_key();

// At the end: recording stops and the outputs asked for are written; a failure is said on
// standard error ("clocktst: --trace: ..."), and the result is false.
bool finish_trace_outputs();

}  // namespace pc
