// The live task panel's text.
#include "machine/frontend/task_panel.h"

#include <algorithm>
#include <cstdio>

#include "machine/frontend/trace_model.h"

namespace pc {

namespace {

// Lays out the task panel and writes its text. panel_place picks the area from the terminal's
// size, TaskPanel::add collects task views in a short history, and TaskPanel::lines compares the
// newest view with an earlier one to get ticks per second, processor shares and switch rates. The
// counters in a view are running totals, so a rate needs two views; until there are two, dashes
// stand in its place. Each finished line goes through fit, which cuts it to the panel's width.
constexpr std::uint64_t kRateWindowNs = 1'000'000'000;
// Longer than the rate window, so that the history can still hold a view a full second older than
// the newest after old ones are dropped.
constexpr std::uint64_t kHistoryNs = 1'600'000'000;
// The widths in the row format of lines() added up: 2 + 8 + 5 + 3 + 4 + 5, and five spaces between
// them. A change to that format must be made here too.
constexpr int kRowColumns = 32;    // the row without the entry's name
constexpr int kNameColumns = 12;   // the entry's name, when there is room

// Looks up by slot number, not by index, because a slot's row can move between views as others
// fill or empty. The result points into `view`; nullptr means the slot had no row in it.
const TaskRow* find_row(const TaskView& view, int slot) {
  for (int i = 0; i < view.rows; ++i) {
    if (view.row[i].slot == slot) return &view.row[i];
  }
  return nullptr;
}

std::string fit(std::string text, int columns) {
  if (columns >= 0 && static_cast<int>(text.size()) > columns) {
    text.resize(static_cast<std::size_t>(columns));
  }
  return text;
}

}  // namespace

PanelPlace panel_place(int columns, int rows) {
  constexpr int kScreenColumns = 80, kScreenRows = 25;
  // The right side wins when both places would do. At 120 x 30 the panel starts at column 81 and
  // is 39 wide, with column 80 left blank.
  if (columns >= kPanelRightColumns && rows >= kScreenRows) {
    return {true, 0, kScreenColumns + 1, rows, columns - kScreenColumns - 1};
  }
  // At 80 x 40 the panel starts at row 26 and has 14 rows; row 25 is left for the status bar.
  if (rows >= kPanelBelowRows && columns >= kScreenColumns) {
    return {true, kScreenRows + 1, 0, rows - kScreenRows - 1, columns};
  }
  return {};
}

std::string state_text(const TaskRow& row) {
  char text[24];
  switch (row.state) {
    case TaskState::Running: return "running";
    case TaskState::Ready: return "ready";
    case TaskState::Starting: return "starting";
    case TaskState::ToBeKilled: return "kill";
    case TaskState::Suspended:
      std::snprintf(text, sizeof text, "susp %d", row.suspend_count);
      return text;
    case TaskState::Sleeping:
      std::snprintf(text, sizeof text, "sleep %u", row.sleep_ticks);
      return text;
  }
  return "?";
}

std::string bytes_text(std::int64_t bytes) {
  char text[32];
  if (bytes < 0) return "-";
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(bytes));
  } else if (bytes < 10 * 1024) {
    std::snprintf(text, sizeof text, "%.1fK", static_cast<double>(bytes) / 1024);
  } else {
    // Adding 512 rounds to the nearest K: 65535 gives "64K".
    std::snprintf(text, sizeof text, "%lldK", static_cast<long long>((bytes + 512) / 1024));
  }
  return text;
}

void TaskPanel::add(const TaskView& view) {
  if (view.generation == 0) return;
  // A repeated generation would add a second copy of the same totals and bring no new rate.
  if (!history_.empty() && view.generation == history_.back().generation) return;
  history_.push_back(view);
  // Two views are kept however far apart they are, so after a long gap the rates are averages over
  // that gap instead of dashes.
  while (history_.size() > 2 && history_.back().ns - history_.front().ns > kHistoryNs) {
    history_.pop_front();
  }
}

std::vector<std::string> TaskPanel::lines(const PanelPlace& place,
                                          const PanelFigures& figures) const {
  std::vector<std::string> out;
  if (!place.shown || place.rows <= 0) return out;
  const int width = place.columns;
  const TaskView* now = history_.empty() ? nullptr : &history_.back();
  // The view a second or so before `now` (the oldest one, while there is less history).
  const TaskView* before = nullptr;
  for (const TaskView& v : history_) {
    // The history runs oldest first, so the last match is the latest view at least a second old.
    // With views at 0, 0.3, 0.6 and 1.5 s, that is the one at 0.3.
    if (now != nullptr && now->ns - v.ns >= kRateWindowNs) before = &v;
  }
  if (before == nullptr && history_.size() > 1) before = &history_.front();
  const double seconds = before != nullptr ? static_cast<double>(now->ns - before->ns) / 1e9 : 0;
  const std::uint64_t ticks = before != nullptr ? now->ticks - before->ticks : 0;

  char text[160];
  if (seconds > 0) {
    std::snprintf(text, sizeof text, "%stasks %d  ticks/s %.0f  lost %llu",
                  figures.paused ? "PAUSED  " : "", now->rows,
                  static_cast<double>(ticks) / seconds,
                  static_cast<unsigned long long>(figures.lost_ticks));
  } else {
    std::snprintf(text, sizeof text, "%stasks %d  ticks/s -  lost %llu",
                  figures.paused ? "PAUSED  " : "", now != nullptr ? now->rows : 0,
                  static_cast<unsigned long long>(figures.lost_ticks));
  }
  out.push_back(fit(text, width));
  const bool names = width >= kRowColumns + 1 + kNameColumns;
  out.push_back(fit(std::string("sl state    sl/lf cpu sw/s stack") + (names ? " entry" : ""),
                    width));
  const int hint_rows = figures.hint.empty() ? 0 : 1;
  const int room = place.rows - static_cast<int>(out.size()) - hint_rows;
  const int count = now != nullptr ? now->rows : 0;
  // When the tasks do not all fit, one row is given up for the "+N more" line: 15 tasks in a room
  // of 11 show 10 rows and "+5 more".
  const int shown = count <= room ? count : std::max(room - 1, 0);
  for (int i = 0; i < shown; ++i) {
    const TaskRow& row = now->row[i];
    // A slot that has no row in the earlier view has nothing to compare with and keeps its dashes.
    const TaskRow* old = before != nullptr ? find_row(*before, row.slot) : nullptr;
    std::string share = "  -", switches = "   -";
    if (old != nullptr && seconds > 0) {
      const std::uint64_t held = row.ticks_held - old->ticks_held;
      if (ticks > 0) {
        // Rounded to the nearest percent: 5 of 18 ticks gives 509 / 18 = 28.
        const auto percent = std::min<std::uint64_t>(100, (held * 100 + ticks / 2) / ticks);
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(percent));
        share = text;
      }
      std::snprintf(text, sizeof text, "%4.0f",
                    static_cast<double>(row.switches_in - old->switches_in) / seconds);
      switches = text;
    }
    std::snprintf(text, sizeof text, "%2d %-8.8s %2d/%-2u %3.3s %4.4s %5.5s", row.slot,
                  state_text(row).c_str(), row.slice, row.ticks_left, share.c_str(),
                  switches.c_str(), bytes_text(row.stack_used).c_str());
    std::string line = text;
    if (names) {
      line += " " + (row.slot == 0 ? std::string("main") : trace::entry_name(row.entry));
    }
    out.push_back(fit(line, width));
  }
  if (shown < count && room > 0) {
    std::snprintf(text, sizeof text, "+%d more", count - shown);
    out.push_back(fit(text, width));
  }
  // Blank lines push the hint down to the panel's last row, which Terminal::draw_panel shows in
  // reverse whenever there is a hint.
  if (hint_rows != 0) {
    while (static_cast<int>(out.size()) < place.rows - 1) out.emplace_back();
    out.push_back(fit(figures.hint, width));
  }
  return out;
}

}  // namespace pc
