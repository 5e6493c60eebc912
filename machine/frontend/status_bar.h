// The host status bar: one terminal row under the PC's screen that names the console's command
// keys and shows live figures (timer ticks a second, tasks, the console's share of the
// processor) from the program's tick probe (status.h), and the ticks lost on a late host when
// there are any. It is the host's, not the PC's: nothing of
// it enters the 80 x 25 screen.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/frontend/status.h"

namespace pc {

struct StatusFigures {
  double ticks_per_second = 0;
  int tasks = -1;               // -1: the program has no tick probe
  int main_share_percent = -1;  // -1: unknown
  std::uint64_t lost_ticks = 0;  // timer expirations the host delivered late, since boot
};

// The bar's text for a row of `columns`: the command keys with their meanings when that fits,
// else the bare keys, then the figures (the lost ticks only when there are any); cut to `columns`.
std::string status_bar_text(int columns, const StatusFigures& figures);

// The figures from the tick probe's totals (or, without a probe, the timer signals the machine
// counted), sampled once a second and taken over the last ten seconds or so: over one second a
// count of whole ticks would read 18 and 19 in turn for the 18.2 Hz clock (and the bar would
// change every second); over ten it is off by one tick at most, 0.5 %.
class StatusBar {
 public:
  // New text when it changed since the last call (or `force`), else nothing.
  std::optional<std::string> update(int columns, bool force);

 private:
  using Clock = std::chrono::steady_clock;
  struct Sample {
    Clock::time_point at{};
    TickCounts counts;
    std::uint64_t signals = 0;
  };
  static constexpr std::size_t kWindowSamples = 10;

  StatusFigures figures_;
  std::array<Sample, kWindowSamples + 1> samples_{};  // a ring, the newest at taken_ - 1
  std::size_t taken_ = 0;                               // samples taken since start
  std::string text_;
  int columns_ = -1;
};

}  // namespace pc
