// The front end's picture of the terminal (see terminal_picture.h).
#include "machine/frontend/terminal_picture.h"

#include <algorithm>

#include "machine/frontend/utf8.h"

namespace pc {

namespace {

// A glyph no cell ever shows: a terminal that cannot be cleared gets every cell drawn.
constexpr char32_t kUnknownGlyph = 0xFFFFFFFF;

// Fewer blanks are sent as they are: an erase and the cursor motion after it take about as many.
constexpr int kShortestErase = 8;

std::uint32_t key_of(const Look& look) {
  return look.foreground | std::uint32_t{look.background} << 8 |
         std::uint32_t{look.bold} << 16 | std::uint32_t{look.blink} << 17 |
         std::uint32_t{look.reverse} << 18;
}

}  // namespace

TerminalPicture::TerminalPicture(TerminalStrings strings) : strings_(std::move(strings)) {}

void TerminalPicture::resize(int rows, int columns) {
  rows_ = std::max(rows, 0);
  columns_ = std::max(columns, 0);
  const auto cells = static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_);
  wanted_.assign(cells, PictureCell{});
  shown_.assign(cells, PictureCell{});
  moves_.assign(cells, std::string());
  clear_due_ = true;
}

void TerminalPicture::repaint() { clear_due_ = true; }

void TerminalPicture::erase() { std::fill(wanted_.begin(), wanted_.end(), PictureCell{}); }

void TerminalPicture::put(int row, int column, PictureCell cell) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  wanted_[static_cast<std::size_t>(row * columns_ + column)] = cell;
}

void TerminalPicture::text(int row, int column, std::string_view ascii, Look look, int width) {
  for (int i = 0; i < width; ++i) {
    const auto at = static_cast<std::size_t>(i);
    char32_t glyph = U' ';
    if (at < ascii.size()) {
      const auto byte = static_cast<unsigned char>(ascii[at]);
      glyph = byte >= 0x20 && byte < 0x7F ? byte : U'?';
    }
    put(row, column + i, {glyph, look});
  }
}

const std::string& TerminalPicture::move_to(int row, int column) {
  std::string& move = moves_[static_cast<std::size_t>(row * columns_ + column)];
  if (move.empty()) move = strings_.move(row, column);
  return move;
}

// Every look starts from normal, so that no attribute of the look before has to be taken off.
const std::string& TerminalPicture::look_of(const Look& look) {
  auto [it, made] = looks_.try_emplace(key_of(look));
  if (!made) return it->second;
  std::string& sequence = it->second;
  sequence = strings_.normal;
  if (look.bold) sequence += strings_.bold;
  if (look.blink) sequence += strings_.blink;
  if (look.reverse) sequence += strings_.reverse;
  if (strings_.foreground && strings_.background) {
    if (look.foreground != Look::kDefaultColour) sequence += strings_.foreground(look.foreground);
    if (look.background != Look::kDefaultColour) sequence += strings_.background(look.background);
  }
  return sequence;
}

// A blank cell that the terminal's erase gives exactly: no attribute that shows on a blank, and
// a background the erase paints.
bool TerminalPicture::erases(const PictureCell& cell) const {
  return strings_.erase && cell.glyph == U' ' && !cell.look.reverse && !cell.look.blink &&
         (strings_.erase_in_colour || cell.look.background == Look::kDefaultColour);
}

std::string TerminalPicture::frame(std::optional<Position> cursor) {
  std::string out;
  Look current;  // every frame ends with the terminal's attributes normal
  if (clear_due_) {
    clear_due_ = false;
    out += strings_.normal;
    if (!strings_.clear.empty()) {
      out += strings_.clear;
      std::fill(shown_.begin(), shown_.end(), PictureCell{});
    } else {
      std::fill(shown_.begin(), shown_.end(), PictureCell{kUnknownGlyph, {}});
    }
  }
  // The last cell of the last row: where a character in the last column moves the cursor to the
  // next row at once, it would scroll the screen; it is drawn with the margins off, or not at all.
  const bool corner_scrolls = strings_.auto_margins && !strings_.late_wrap;
  const bool margins_switch = !strings_.margins_off.empty() && !strings_.margins_on.empty();
  int at_row = -1;  // where the terminal's cursor is, when known
  int at_column = -1;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      const auto i = static_cast<std::size_t>(row * columns_ + column);
      const PictureCell& cell = wanted_[i];
      if (cell == shown_[i]) continue;
      const bool corner = row == rows_ - 1 && column == columns_ - 1 && corner_scrolls;
      if (corner && !margins_switch) {
        shown_[i] = cell;  // cannot be drawn on this terminal
        continue;
      }
      // A run of blanks (a dialog closing, a cleared line) goes as one erase, which takes the
      // few bytes of a count where the blanks would take one byte each.
      int blanks = 0;
      if (erases(cell)) {
        while (column + blanks < columns_ &&
               wanted_[i + static_cast<std::size_t>(blanks)] == cell) {
          ++blanks;
        }
      }
      if (row != at_row || column != at_column) out += move_to(row, column);
      if (cell.look != current) {
        out += look_of(cell.look);
        current = cell.look;
      }
      if (blanks >= kShortestErase) {
        out += strings_.erase(blanks);
        std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(i), blanks, cell);
        column += blanks - 1;
        at_row = -1;  // the erase leaves the cursor where it was
        continue;
      }
      if (corner) out += strings_.margins_off;
      append_utf8(out, cell.glyph);
      if (corner) out += strings_.margins_on;
      shown_[i] = cell;
      at_row = row;
      at_column = column + 1;
      if (at_column >= columns_) at_row = -1;  // at the margin, the cursor's place depends on it
    }
  }
  if (current != Look{}) out += strings_.normal;
  if (cursor && cursor->row >= 0 && cursor->row < rows_ && cursor->column >= 0 &&
      cursor->column < columns_) {
    out += move_to(cursor->row, cursor->column);
  }
  return out;
}

std::string TerminalPicture::leave() {
  clear_due_ = true;
  if (rows_ == 0 || columns_ == 0) return strings_.normal;
  return strings_.normal + move_to(0, 0);
}

}  // namespace pc
