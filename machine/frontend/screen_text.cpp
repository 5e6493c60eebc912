// Text of the PC's screen for the key script: rows as UTF-8, the snap file.
#include "machine/frontend/screen_text.h"

#include <string>

#include "machine/frontend/cp437.h"
#include "machine/frontend/snap_file.h"
#include "machine/frontend/utf8.h"

namespace pc {
namespace {

// The scan-line fields of the CRT controller's cursor start and end registers (the bits above
// them switch the cursor off and skew it).
constexpr std::uint8_t kScanLineMask = 0x1F;

std::uint8_t cell_char(const Screen& screen, int row, int column) {
  return screen.cells[static_cast<std::size_t>((row * kScreenColumns + column) * 2)];
}

std::uint8_t cell_attr(const Screen& screen, int row, int column) {
  return screen.cells[static_cast<std::size_t>((row * kScreenColumns + column) * 2 + 1)];
}

}  // namespace

std::string screen_row_text(const Screen& screen, int row) {
  std::string text;
  for (int column = 0; column < kScreenColumns; ++column) {
    append_utf8(text, kCp437[cell_char(screen, row, column)]);
  }
  return text;
}

bool screen_shows(const Screen& screen, std::string_view text) {
  for (int row = 0; row < kScreenRows; ++row) {
    if (screen_row_text(screen, row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string snap_text(const Screen& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int row = 0; row < kScreenRows; ++row) text += screen_row_text(screen, row) + '\n';
  text += '\n';
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const std::uint8_t attr = cell_attr(screen, row, column);
      text += kHex[attr >> 4];
      text += kHex[attr & 0xF];
    }
    text += '\n';
  }
  text += snap_cursor_line(screen.cursor);
  return text;
}

std::string snap_cursor_line(const CursorState& cursor) {
  if (cursor.hidden()) return "cursor hidden\n";
  return "cursor " + std::to_string(cursor.column + 1) + ' ' +
         std::to_string(cursor.row + 1) + ' ' + std::to_string(cursor.start_line & kScanLineMask) +
         ' ' + std::to_string(cursor.end_line & kScanLineMask) + '\n';
}

std::optional<std::string> write_snap(const Screen& screen, const std::string& path) {
  return write_snap_file(path, snap_text(screen));
}

}  // namespace pc
