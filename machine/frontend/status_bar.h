// The host status bar: one terminal row under the PC's screen that names the console's command
// keys and shows live figures (timer ticks a second, tasks, the console's share of the
// processor) from the program's tick probe (status.h), and the ticks lost on a late host when
// there are any. It is the host's, not the PC's: nothing of
// it enters the 80 x 25 screen.
#pragma once

#include <chrono>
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

// The figures over the last second or so, from the tick probe's totals (or, without a probe,
// the timer signals the machine counted).
class StatusBar {
 public:
  // New text when it changed since the last call (or `force`), else nothing.
  std::optional<std::string> update(int columns, bool force);

 private:
  using Clock = std::chrono::steady_clock;
  StatusFigures figures_;
  TickCounts last_counts_;
  std::uint64_t last_signals_ = 0;
  Clock::time_point last_sample_{};
  std::string text_;
  int columns_ = -1;
};

}  // namespace pc
