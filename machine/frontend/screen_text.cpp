// Text of the PC's screen for the key script: rows as UTF-8, the snap file.
#include "machine/frontend/screen_text.h"

#include "machine/frontend/cp437.h"
#include "machine/frontend/snap_file.h"
#include "machine/frontend/utf8.h"

namespace pc {
namespace {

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
  return text;
}

std::optional<std::string> write_snap(const Screen& screen, const std::string& path) {
  return write_snap_file(path, snap_text(screen));
}

}  // namespace pc
