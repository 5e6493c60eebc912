// The PC's text screen as host text: each cell's character as its code page 437 glyph in UTF-8.
// The key script's {until TEXT} searches it; {snap PATH} writes it out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/chips/video.h"

namespace pc {

// One row (0-24) of the screen, 80 glyphs, as UTF-8.
std::string screen_row_text(const Screen& screen, int row);

// Whether `text` (UTF-8) stands within one row of the screen.
bool screen_shows(const Screen& screen, std::string_view text);

// The snap: 25 lines of 80 glyphs in UTF-8, an empty line, then 25 lines of the 80 attributes,
// two upper-case hex digits each, then the cursor's line; every line ends with a line feed.
std::string snap_text(const Screen& screen);

// The snap's last line: "cursor COL ROW FIRST LAST" (column and row counted from 1 as the
// console counts them, the first and last scan line of the cell that it covers), or
// "cursor hidden" when bit 5 of its start line switches it off.
std::string snap_cursor_line(const CursorState& cursor);

// Write the snap to a host file through write_snap_file() (snap_file.h): whole or not at all,
// never over anything but a regular file. Nothing on success, else why it failed.
std::optional<std::string> write_snap(const Screen& screen, const std::string& path);

}  // namespace pc
