// The terminal front end's picture of the terminal: the cells it wants shown and the cells the
// terminal shows, each a glyph and a look, and the bytes that bring the terminal from the one to
// the other, built with the terminal's own control strings (from its description). A frame is
// one string, so it goes to the terminal in one write.
//
// Host: the terminal library draws nothing but its own set-up and teardown; the front end
// already knows which cells of the PC's screen changed, and the library's second comparison,
// its cursor-motion planning and its per-character output cost more than the rest of a key's
// road together (a dialog's frame took 150 to 250 us in the library against a few here).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pc {

// Colours are the terminal's numbers (0-15), or the terminal's own when kDefaultColour.
struct Look {
  static constexpr std::uint8_t kDefaultColour = 0xFF;
  std::uint8_t foreground = kDefaultColour;
  std::uint8_t background = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const Look&) const = default;
};

struct PictureCell {
  char32_t glyph = U' ';
  Look look;
  bool operator==(const PictureCell&) const = default;
};

// What the terminal's description gives; an empty string or function where it has none.
struct TerminalStrings {
  std::function<std::string(int row, int column)> move;  // the cursor to a cell (required)
  std::string clear;                                     // clear the screen
  std::string normal;   // every attribute off and the terminal's own colours
  std::string bold, blink, reverse;
  std::function<std::string(int colour)> foreground, background;  // both, or no colours
  // Blanks a number of cells from the cursor on, leaving it where it is (ech); in the current
  // background colour when the terminal erases in colour (bce), else in its own.
  std::function<std::string(int count)> erase;
  bool erase_in_colour = false;
  bool auto_margins = false;  // a character in the last column moves the cursor to the next row
  bool late_wrap = false;     // ... only when the next character comes (so no scroll at the end)
  std::string margins_off, margins_on;
};

class TerminalPicture {
 public:
  struct Position {
    int row = 0;
    int column = 0;
  };

  explicit TerminalPicture(TerminalStrings strings);

  // A terminal of this size, all blank; the next frame clears it and draws every cell.
  void resize(int rows, int columns);
  // The next frame clears the terminal and draws every cell (after a resize, a resume).
  void repaint();
  void erase();  // every cell wanted blank
  // Cells outside the terminal are left out.
  void put(int row, int column, PictureCell cell);
  // ASCII text in one look from (row, column), blanks after it up to `width` cells; any other
  // byte is drawn as '?', so that every byte is one column.
  void text(int row, int column, std::string_view ascii, Look look, int width);

  // The bytes that bring the terminal to the wanted cells, with its attributes back to normal
  // and, when given, the cursor at `cursor`; empty when nothing changed and no cursor is given.
  std::string frame(std::optional<Position> cursor);
  // The bytes that hand the terminal back as the library last left it: the attributes normal
  // and the cursor in the top left-hand corner. The next frame clears it and draws every cell.
  std::string leave();

  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  const std::string& move_to(int row, int column);
  const std::string& look_of(const Look& look);
  bool erases(const PictureCell& cell) const;

  TerminalStrings strings_;
  int rows_ = 0;
  int columns_ = 0;
  std::vector<PictureCell> wanted_;
  std::vector<PictureCell> shown_;
  bool clear_due_ = true;
  std::vector<std::string> moves_;  // per cell, made when first needed
  std::unordered_map<std::uint32_t, std::string> looks_;
};

}  // namespace pc
