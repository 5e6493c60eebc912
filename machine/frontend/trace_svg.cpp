// The scheduling trace as an SVG timeline.
//
// Layout: a title line; then one lane per slot that appears in the trace, top to bottom by slot,
// its name at the left; the slices as bars in the task's colour (the main program grey), the
// processor's halts as a pale band across the middle of their slice, the instants as marks above
// the bar; under the lanes the time axis, in milliseconds and, below it, in timer ticks; then
// the legend. The lanes' height shrinks with their number so that 32 of them still fit a screen.
#include "machine/frontend/trace_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pc::trace {

namespace {

// Draws a Timeline as one SVG text, built by appending elements in painting order. timeline_svg
// first fixes the geometry (lanes, heights, time scale) because the image's size stands in its
// opening tag, then emits background, lanes, axis, slices, halts, marks and legend. Helpers turn
// numbers, labels and marks into text and keep no state. Lengths are in SVG user units with y
// growing downwards, and the plot is 1400 - 190 - 30 = 1180 wide.
constexpr double kWidth = 1400;
constexpr double kLeft = 190;  // the lanes' names
constexpr double kRight = 30;
constexpr double kTop = 44;
constexpr double kAxisHeight = 56;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
// How far the lane's band reaches left of time zero.
constexpr double kLaneTab = 6;

// Task colours: distinguishable hues, reused round the circle when there are more tasks.
constexpr const char* kPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                    "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#393b79"};
// Used for entry -1 too, so a slot whose start was not seen is drawn in the main program's grey.
constexpr const char* kMainColour = "#7f7f7f";

struct Mark {
  Kind kind;
  const char* colour;
  const char* shape;  // "down" triangle, "up" triangle, "diamond", "circle", "square", "bar"
};
// The one table behind both the marks in the lanes and their legend, which follows this order.
// Ticks are absent on purpose of drawing: they appear as notches on the axis instead. A new kind
// needs a row here to be drawn at all.
constexpr Mark kMarks[] = {
    {Kind::Start, "#2ca02c", "down"},        {Kind::StartRefused, "#ff7f0e", "square"},
    {Kind::KillRequested, "#d62728", "up"},  {Kind::Reaped, "#000000", "down"},
    {Kind::Suspended, "#9467bd", "diamond"}, {Kind::Resumed, "#17becf", "diamond"},
    {Kind::SleepSet, "#8c564b", "circle"},   {Kind::HeldOff, "#e377c2", "bar"},
    {Kind::LostTick, "#d62728", "square"},   {Kind::KeyDelivered, "#1f77b4", "circle"},
    {Kind::Pause, "#000000", "bar"},         {Kind::Continue, "#7f7f7f", "bar"},
};

// Null means the kind has no mark, and the caller then draws nothing.
const Mark* mark_of(Kind kind) {
  for (const Mark& m : kMarks) {
    if (m.kind == kind) return &m;
  }
  return nullptr;
}

// Needed for text that goes between tags: C++ names may hold '<', '>' or '&', as in "operator<",
// which would break the XML.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// Two decimals are finer than a screen shows, and cutting the trailing zeros keeps the file small:
// 12.50 becomes "12.5" and 100.00 becomes "100". The stripping stops at the decimal point, so
// zeros of the whole part stay.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most about `parts`.
double nice_step(double range, int parts) {
  // Zero has no logarithm, and a step of 0 would keep the caller's loops from advancing.
  if (range <= 0) return 1;
  // A range of 2000 in 12 parts is about 166.7 each; the power is 100, 1 * 100 is too small and 2
  // * 100 fits, so the step is 200. For 87 the rough step is 7.25 and the result 10.
  const double rough = range / parts;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= rough) return m * power;
  }
  // Reached only if rounding leaves even ten times the power below the rough step.
  return 10 * power;
}

// x and y give the mark's centre, or for a triangle a point near its base. As y grows downwards, a
// "down" tip lies at y + size: with y 10 and size 5 the base is at 9 and the tip at 15. A shape
// not named in the tests is drawn as a thin upright bar.
std::string shape(const Mark& m, double x, double y, double size) {
  const std::string fill = std::string(" fill=\"") + m.colour + "\"";
  const std::string s = std::string(m.shape);
  if (s == "down" || s == "up") {
    const double tip = s == "down" ? y + size : y - size;
    const double base = s == "down" ? y - size * 0.2 : y + size * 0.2;
    return "<path d=\"M" + number(x - size * 0.7) + " " + number(base) + "L" +
           number(x + size * 0.7) + " " + number(base) + "L" + number(x) + " " + number(tip) +
           "Z\"" + fill + "/>";
  }
  if (s == "diamond") {
    return "<path d=\"M" + number(x) + " " + number(y - size) + "L" + number(x + size * 0.7) + " " +
           number(y) + "L" + number(x) + " " + number(y + size) + "L" + number(x - size * 0.7) +
           " " + number(y) + "Z\"" + fill + "/>";
  }
  if (s == "circle") {
    return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"" + number(size * 0.55) +
           "\"" + fill + "/>";
  }
  if (s == "square") {
    return "<rect x=\"" + number(x - size * 0.5) + "\" y=\"" + number(y - size * 0.5) +
           "\" width=\"" + number(size) + "\" height=\"" + number(size) + "\"" + fill + "/>";
  }
  return "<rect x=\"" + number(x - 0.75) + "\" y=\"" + number(y - size) +
         "\" width=\"1.5\" height=\"" + number(size * 2) + "\"" + fill + "/>";
}

}  // namespace

std::string timeline_svg(const Timeline& t) {
  std::vector<int> lanes;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (t.slot_used[slot]) lanes.push_back(slot);
  }
  // An empty trace still gets one lane, which also keeps the division by the lane count below from
  // being by zero.
  if (lanes.empty()) lanes.push_back(0);
  int lane_of[kSlots];
  for (int& l : lane_of) l = -1;
  // Maps slots to rows without gaps: with slots 0, 3 and 7 in use, lane_of[3] is 1. Unused slots
  // keep -1.
  for (std::size_t i = 0; i < lanes.size(); ++i) lane_of[lanes[i]] = static_cast<int>(i);
  // The lanes share 560 units within limits: 4 lanes would get 140 each and are held to 44, while
  // 32 lanes get 17.5.
  const double lane_h = std::clamp(560.0 / static_cast<double>(lanes.size()), 17.0, 44.0);
  const double plot_h = lane_h * static_cast<double>(lanes.size());
  const double legend_top = kTop + plot_h + kAxisHeight + 8;
  // Two rows hold the marks, nine to a row. The rest is (entries + 2) / 7 rounded up: seven
  // swatches fit a row, and the 2 are the main program and the halted sample. These counts follow
  // from the steps and wrap limits in the legend code, so change them together.
  const int legend_rows = 2 + static_cast<int>((t.entries.size() + 2 + 6) / 7);
  const double height = legend_top + legend_rows * 21 + 16;

  const double begin = static_cast<double>(t.begin_ns);
  // At least 1 ns, so that a trace of no length does not divide by zero in x_of.
  const double span = std::max(1.0, static_cast<double>(t.end_ns - t.begin_ns));
  // Linear from the left edge to the right: the begin maps to 190, the middle to 780 and the end
  // to 1370.
  auto x_of = [&](std::uint64_t ns) {
    return kLeft + (static_cast<double>(ns) - begin) / span * kPlotWidth;
  };
  auto colour_of = [&](int entry) -> const char* {
    // With ten colours, entry 12 gets the same one as entry 2.
    return entry < 0 ? kMainColour
                     : kPalette[static_cast<std::size_t>(entry) % std::size(kPalette)];
  };

  std::string out;
  out.reserve(4096 + t.slices.size() * 110 + t.halts.size() * 100 + t.instants.size() * 90);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
         number(height) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(height) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  char title[256];
  std::snprintf(title, sizeof title,
                "clocktst scheduling timeline: %zu slots, %.1f ms, %llu ticks of %.3f ms%s",
                lanes.size(), span / 1e6, static_cast<unsigned long long>(t.ticks()),
                t.tick_period_ns / 1e6, t.dropped != 0 ? ", oldest records dropped" : "");
  out += "<text x=\"" + number(kLeft) + "\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" +
         escaped(title) + (t.dropped != 0 ? " (" + std::to_string(t.dropped) + ")" : "") +
         "</text>\n";

  // Lanes: a band each, alternately shaded, with the slot's name.
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const double y = kTop + lane_h * static_cast<double>(i);
    out += "<g class=\"lane\" data-slot=\"" + std::to_string(lanes[i]) + "\">";
    // The band starts a little left of the time axis, where no slice is drawn.
    out += "<rect x=\"" + number(kLeft - kLaneTab) + "\" y=\"" + number(y) + "\" width=\"" +
           number(kPlotWidth + kLaneTab) + "\" height=\"" + number(lane_h) + "\" fill=\"" +
           (i % 2 == 0 ? "#f4f4f4" : "#e9e9e9") + "\"/>";
    out += "<text x=\"" + number(kLeft - kLaneTab - 4) + "\" y=\"" + number(y + lane_h / 2 + 4) +
           "\" text-anchor=\"end\">" + escaped(t.slot_name(lanes[i])) + "</text></g>\n";
  }

  // Time axis: milliseconds, and timer ticks under them.
  const double axis_y = kTop + plot_h;
  // The group's stroke would also outline the letters, so each label in it sets its own stroke to
  // none.
  out += "<g class=\"axis\" stroke=\"#555555\">";
  out += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(axis_y) + "\" x2=\"" +
         number(kLeft + kPlotWidth) + "\" y2=\"" + number(axis_y) + "\"/>";
  const double ms_span = span / 1e6;
  const double ms_step = nice_step(ms_span, 12);
  // Labels count from the left edge, not from the trace's clock, so a trimmed trace starts at 0 as
  // well. A 100 ms span has a step of 10 and eleven labels. The small tolerance keeps the last
  // label when repeated addition overshoots the end by a rounding error.
  for (double ms = 0; ms <= ms_span + 1e-9; ms += ms_step) {
    const double x = kLeft + ms / ms_span * kPlotWidth;
    out += "<line x1=\"" + number(x) + "\" y1=\"" + number(kTop) + "\" x2=\"" + number(x) +
           "\" y2=\"" + number(axis_y + 5) + "\" stroke-opacity=\"0.25\"/>";
    out += "<text x=\"" + number(x) + "\" y=\"" + number(axis_y + 18) +
           "\" text-anchor=\"middle\" stroke=\"none\" fill=\"#333333\">" + number(ms) + "</text>";
  }
  out += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(axis_y + 18) +
         "\" text-anchor=\"end\" stroke=\"none\" fill=\"#333333\">ms</text>";
  // Without a known period there is no tick scale to draw.
  if (t.tick_period_ns > 0) {
    // This scale comes from the mean period and starts at the left edge, so its numbers are
    // elapsed periods; the notches below stand at the recorded times and need not line up with
    // them.
    const double tick_span = span / t.tick_period_ns;
    const double tick_step = nice_step(tick_span, 12);
    const double ty = axis_y + 40;
    for (double k = 0; k <= tick_span + 1e-9; k += tick_step) {
      const double x = kLeft + k / tick_span * kPlotWidth;
      out += "<text x=\"" + number(x) + "\" y=\"" + number(ty) +
             "\" text-anchor=\"middle\" stroke=\"none\" fill=\"#333333\">" + number(k) + "</text>";
    }
    out += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(ty) +
           "\" text-anchor=\"end\" stroke=\"none\" fill=\"#333333\">ticks</text>";
    // Each tick as a notch on the axis, when they are few enough to tell apart.
    if (t.ticks() <= 400) {
      for (const auto& i : t.instants) {
        if (i.kind != Kind::Tick) continue;
        const double x = x_of(i.ns);
        out += "<line x1=\"" + number(x) + "\" y1=\"" + number(axis_y) + "\" x2=\"" + number(x) +
               "\" y2=\"" + number(axis_y + 6) + "\"/>";
      }
    }
  }
  out += "</g>\n";

  // Slices, then the halts inside them, then the marks.
  out += "<g class=\"slices\">\n";
  // The bar covers the lane from 20 to 80 percent of its height. The index needs no check, as a
  // slot with a slice is marked used and so has a lane.
  for (const auto& s : t.slices) {
    const double y = kTop + lane_h * lane_of[s.slot] + lane_h * 0.2;
    const double x = x_of(s.begin_ns);
    // A very short slice is widened to 0.6 so that it stays visible.
    const double w = std::max(0.6, x_of(s.end_ns) - x);
    out += "<rect class=\"slice\" x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" +
           number(w) + "\" height=\"" + number(lane_h * 0.6) + "\" fill=\"" + colour_of(s.entry) +
           "\"/>\n";
  }
  // SVG paints later elements over earlier ones, so this translucent white must follow the slices
  // it lightens.
  out += "</g>\n<g class=\"halts\" fill=\"#ffffff\" fill-opacity=\"0.6\">\n";
  for (const auto& h : t.halts) {
    const double y = kTop + lane_h * lane_of[h.slot] + lane_h * 0.38;
    const double x = x_of(h.begin_ns);
    const double w = x_of(h.end_ns) - x;
    // Bands too thin to see are left out to save space: in a 10 s trace, 0.3 units is about 2.5
    // ms.
    if (w < 0.3) continue;
    out += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(w) +
           "\" height=\"" + number(lane_h * 0.24) + "\"/>\n";
  }
  out += "</g>\n<g class=\"marks\">\n";
  // Marks shrink with the lanes: a lane of 44 gives the full 7, one of 17.5 gives 5.6.
  const double mark_size = std::min(7.0, lane_h * 0.32);
  for (const auto& i : t.instants) {
    const Mark* m = mark_of(i.kind);
    if (m == nullptr || lane_of[i.slot] < 0) continue;
    const double y = kTop + lane_h * lane_of[i.slot] + mark_size * 0.9;
    std::string detail = instant_detail(i);
    // Viewers show the title element as a tooltip for the mark in the same group. The instant's
    // name is one of our fixed words and needs no escaping.
    out += "<g>" + shape(*m, x_of(i.ns), y, mark_size) + "<title>" + instant_name(i.kind) +
           (detail.empty() ? "" : ": " + escaped(detail)) + "</title></g>\n";
  }
  out += "</g>\n";

  // Legend: the tasks' colours, then the marks.
  out += "<g class=\"legend\">";
  double lx = kLeft, ly = legend_top + 12;
  // Draws one colour sample and moves the shared pen position on. From 190 in steps of 150 the
  // seventh sample stands at 1090; an eighth would be at 1240, past the limit of 1220, and starts
  // a new row.
  auto swatch = [&](const char* colour, const std::string& label) {
    if (lx > kWidth - 180) {
      lx = kLeft;
      ly += 20;
    }
    out += "<rect x=\"" + number(lx) + "\" y=\"" + number(ly - 10) +
           "\" width=\"22\" height=\"11\" fill=\"" + colour + "\"/><text x=\"" + number(lx + 28) +
           "\" y=\"" + number(ly) + "\">" + escaped(label) + "</text>";
    lx += 150;
  };
  swatch(kMainColour, "main program");
  for (std::size_t e = 0; e < t.entries.size(); ++e)
    swatch(colour_of(static_cast<int>(e)), t.entries[e]);
  // The halted sample imitates the lanes, a pale band over a coloured bar. It follows the last
  // swatch without a wrap test: at most it stands at 1240, still inside the width of 1400.
  out += "<rect x=\"" + number(lx) + "\" y=\"" + number(ly - 10) +
         "\" width=\"22\" height=\"11\" fill=\"#1f77b4\"/><rect x=\"" + number(lx) + "\" y=\"" +
         number(ly - 7) + "\" width=\"22\" height=\"4\" fill=\"#ffffff\" fill-opacity=\"0.6\"/>" +
         "<text x=\"" + number(lx + 28) + "\" y=\"" + number(ly) + "\">halted</text>";
  // The marks start a fresh row whatever the swatches filled.
  lx = kLeft;
  ly += 22;
  for (const Mark& m : kMarks) {
    // From 190 in steps of 125, nine marks fit before the limit of 1250, so the twelve in the
    // table take two rows.
    if (lx > kWidth - 150) {
      lx = kLeft;
      ly += 20;
    }
    out += shape(m, lx + 6, ly - 4, 6) + "<text x=\"" + number(lx + 16) + "\" y=\"" + number(ly) +
           "\">" + instant_name(m.kind) + "</text>";
    lx += 125;
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace pc::trace
