// The scheduling trace in the JSON Trace Event Format, which the Perfetto UI and chrome://tracing
// open: one track (tid) per task slot, named "slot N <entry function>" and sorted by slot; a
// complete event ("X", category "run") for every stretch a slot held the processor, with the
// halts of the processor as "X" events of category "halt" inside it; instants ("i", thread scope)
// for starts, refused starts, kill requests, reaps, suspends, resumes, sleeps set, ticks held off,
// lost ticks and keys delivered; counters ("C") for the occupied slots, the ticks per second and
// the keyboard ring's fill. otherData says how many records were dropped.
#pragma once

#include <string>

#include "machine/frontend/trace_model.h"

namespace pc::trace {

std::string timeline_json(const Timeline& timeline);

// Writes the trace recorded so far to `path` (a new file beside it takes its place); the reason
// when it cannot.
std::string write_json_file(const Timeline& timeline, const std::string& path);

// Writes `text` to `path` through a new file beside it that then takes its place; "" or the
// reason it could not.
std::string write_text_file(const std::string& path, const std::string& text);

}  // namespace pc::trace
