// The host status bar's figures and text.
#include "machine/frontend/status_bar.h"

#include <cstdio>
#include <cstring>

#include "machine/chips/pit.h"
#include "machine/frontend/user_manual.h"
#include "machine/machine.h"

namespace pc {
namespace {

// Turns timer counts into the status bar's line of text. StatusBar::update samples the counters
// into a ring, at most once a second, and takes the rates between the newest sample and the oldest
// one in the window. status_bar_text then joins the figures to the command keys and fits them to
// the row. The ring, the last figures and the last text live on between calls, so update can
// return nothing when the row would look the same.
std::string figures_text(const StatusFigures& figures) {
  char text[96];
  const char* rate_format = figures.ticks_per_second < 100 ? "ticks/s %.1f" : "ticks/s %.0f";
  int length = std::snprintf(text, sizeof text, rate_format, figures.ticks_per_second);
  auto used = static_cast<std::size_t>(length);
  if (figures.tasks >= 0) {
    length = std::snprintf(text + used, sizeof text - used, "  tasks %d", figures.tasks);
  } else {
    length = std::snprintf(text + used, sizeof text - used, "  tasks -");
  }
  used += static_cast<std::size_t>(length);
  if (figures.main_share_percent >= 0) {
    length = std::snprintf(text + used, sizeof text - used, "  console %d%%",
                           figures.main_share_percent);
  } else {
    length = std::snprintf(text + used, sizeof text - used, "  console -");
  }
  used += static_cast<std::size_t>(length);
  if (figures.lost_ticks != 0) {
    std::snprintf(text + used, sizeof text - used, "  lost %llu",
                  static_cast<unsigned long long>(figures.lost_ticks));
  }
  return text;
}

}  // namespace

std::string status_bar_text(int columns, const StatusFigures& figures) {
  const std::string tail = " | " + figures_text(figures) + " ";
  std::string text = " " + manual::status_keys_long() + tail;
  // The figures outrank the key meanings: a narrow row loses the long key text first, and the
  // figures are cut only if the short form is too wide as well.
  if (static_cast<int>(text.size()) > columns) text = " " + manual::status_keys_short() + tail;
  // The host's own keys, when there is room: the prefix and the key of their list.
  for (const char* hint : {"| Ctrl-] h: host keys ", "| Ctrl-] h "}) {
    if (static_cast<int>(text.size() + std::strlen(hint)) <= columns) {
      text += hint;
      break;
    }
  }
  // A negative width skips the cut, since as a size it would become a huge length.
  if (columns >= 0 && static_cast<int>(text.size()) > columns) {
    text.resize(static_cast<std::size_t>(columns));
  }
  return text;
}

std::optional<std::string> StatusBar::update(int columns, bool force) {
  const Clock::time_point now = Clock::now();
  const Sample* newest = taken_ == 0 ? nullptr : &samples_[(taken_ - 1) % samples_.size()];
  const bool due = newest == nullptr || now - newest->at >= std::chrono::seconds(1);
  // A new width gets past this test between samples too: the old figures are then laid out again
  // for it.
  if (!due && !force && columns == columns_) return std::nullopt;  // nothing new
  columns_ = columns;
  if (due) {
    Sample& sample = samples_[taken_ % samples_.size()];
    sample = {now, tick_counts(), host_timer_signals()};
    ++taken_;
    if (taken_ >= 2) {
      // At taken_ = 15, back is 10: the newest sample is in slot 14 % 11 = 3 and the oldest in
      // slot 4. The ring's one extra slot keeps that oldest sample from being overwritten by the
      // newest.
      const std::size_t back = taken_ - 1 < kWindowSamples ? taken_ - 1 : kWindowSamples;
      const Sample& oldest = samples_[(taken_ - 1 - back) % samples_.size()];
      // Not zero: a sample is stored only when the one before it is at least a second old.
      const double seconds = std::chrono::duration<double>(sample.at - oldest.at).count();
      const std::uint64_t ticks = sample.counts.ticks - oldest.counts.ticks;
      const std::uint64_t main = sample.counts.main_ticks - oldest.counts.main_ticks;
      const bool probed = sample.counts.ticks > 0;
      figures_.ticks_per_second =
          static_cast<double>(probed ? ticks : sample.signals - oldest.signals) / seconds;
      figures_.tasks = probed ? sample.counts.tasks : -1;
      // Adding half the divisor rounds to the nearest percent: 45 of 182 ticks gives 4591 / 182 =
      // 25.
      figures_.main_share_percent =
          probed && ticks > 0 ? static_cast<int>((main * 100 + ticks / 2) / ticks) : -1;
    }
    figures_.lost_ticks = lost_ticks();
  }
  std::string text = status_bar_text(columns, figures_);
  if (!force && text == text_) return std::nullopt;
  text_ = text;
  return text;
}

}  // namespace pc
