// The scheduling trace as an SVG timeline.
#include "machine/frontend/trace_svg.h"

namespace pc::trace {

std::string timeline_svg(const Timeline&) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"></svg>\n";
}

}  // namespace pc::trace
