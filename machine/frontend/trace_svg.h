// The scheduling trace as a standalone SVG timeline: one lane per task slot (sorted by slot),
// the slices in which a slot held the processor coloured by task (the halts of the processor
// drawn lighter inside them), the instants as marks on their lane, a time axis in milliseconds
// and in timer ticks, and a legend of the tasks and the marks.
#pragma once

#include <string>

#include "machine/frontend/trace_model.h"

namespace pc::trace {

std::string timeline_svg(const Timeline& timeline);

}  // namespace pc::trace
