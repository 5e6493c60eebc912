// The live task panel: a host panel outside the PC's screen, right of it when the terminal has
// at least 112 columns, else below the screen and its status row when it has at least 36 rows.
// One row per occupied slot: slot, state (running, ready, starting, suspended with its count,
// sleeping with its ticks left, to be killed), the slice's length and its ticks left, the slot's
// share of the processor over the last second, its switches per second and the high-water mark
// of its stack; above them the tasks, the timer ticks per second and the lost ticks. It reads
// the kernel's published task view (machine/task_view.h), never the PC's memory, and asks the
// kernel to publish only while it is shown.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "machine/host/task_view.h"

namespace pc {

inline constexpr int kPanelRightColumns = 112;  // the terminal's width for a panel at the right
inline constexpr int kPanelBelowRows = 36;      // its height for a panel below the screen

struct PanelPlace {
  bool shown = false;
  int row = 0, column = 0, rows = 0, columns = 0;  // in the terminal, from 0
};

// Where the panel goes in a terminal of `columns` x `rows`, if anywhere.
PanelPlace panel_place(int columns, int rows);

struct PanelFigures {
  std::uint64_t lost_ticks = 0;
  bool paused = false;
  std::string hint;  // the last line: the host prefix and its keys, or a message
};

// The rates of the slots over the last second or so, from the views seen.
class TaskPanel {
 public:
  // Takes a view (ignored when it is not newer than the last one).
  void add(const TaskView& view);
  // The panel's lines for `place`, each at most place.columns wide (fewer lines than rows when
  // there are fewer slots; a last line "+N more" when they do not all fit).
  std::vector<std::string> lines(const PanelPlace& place, const PanelFigures& figures) const;

 private:
  std::deque<TaskView> history_;  // oldest first, about 1.5 s of views
};

// The name of a task's state as the panel shows it: "running", "susp 2", "sleep 14", ...
std::string state_text(const TaskRow& row);
// A byte count in at most five characters: "812", "12.3K", "64K".
std::string bytes_text(std::int64_t bytes);

}  // namespace pc
