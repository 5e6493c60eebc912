// Frames, boxes and tables: the frame styles, the shadow and its clipping, the grid, the titled
// box, and the attribute each operation leaves behind.
#include "screen_fixture.h"

#include <cstring>
#include <string>

namespace {

using tools_frames = ScreenFixture;

std::string repeat(char c, int n) { return std::string(std::size_t(n), c); }

// The 10,5-20,8 box (columns, rows): its edges as texts, its sides as characters.
struct FrameCase {
  int frame;
  // Both texts include the corners, so they are 11 characters long for columns 10 to 20.
  std::string top, bottom;
  char left, right;
};

TEST_F(tools_frames, box_draw_draws_each_frame_style) {
  const FrameCase cases[] = {
      {0, repeat(' ', 11), repeat(' ', 11), ' ', ' '},
      {1, "\xDA" + repeat('\xC4', 9) + "\xBF", "\xC0" + repeat('\xC4', 9) + "\xD9", '\xB3', '\xB3'},
      {2, "\xC9" + repeat('\xCD', 9) + "\xBB", "\xC8" + repeat('\xCD', 9) + "\xBC", '\xBA', '\xBA'},
      // The solid frame's sides are half blocks on the outer half of their cells.
      {3, repeat('\xDB', 11), repeat('\xDB', 11), '\xDD', '\xDE'},
  };
  for (const FrameCase& t : cases) {
    SCOPED_TRACE(t.frame);
    fill_pattern();
    pc::textattr(0x3B);
    // BoxDraw takes rows before columns: rows 5 to 8, columns 10 to 20. PaintBox and DrawTable
    // below take the column first.
    BoxDraw(5, 10, 8, 20, static_cast<std::int16_t>(t.frame), 0);
    EXPECT_EQ(text_at(10, 5, 11), t.top);
    EXPECT_EQ(text_at(10, 8, 11), t.bottom);
    for (int row = 6; row <= 7; ++row) {
      EXPECT_EQ(char_at(10, row), std::uint8_t(t.left));
      EXPECT_EQ(char_at(20, row), std::uint8_t(t.right));
      EXPECT_EQ(attr_at(10, row), 0x3B);
      EXPECT_EQ(attr_at(20, row), 0x3B);
      for (int col = 11; col <= 19; ++col) {  // the interior is untouched
        EXPECT_EQ(char_at(col, row), pattern_char(col, row));
        EXPECT_EQ(attr_at(col, row), pattern_attr(col, row));
      }
    }
    for (int col = 10; col <= 20; ++col) {
      EXPECT_EQ(attr_at(col, 5), 0x3B);
      EXPECT_EQ(attr_at(col, 8), 0x3B);
    }
    // These are the first cells below the top of the right strip and at the left of the bottom
    // strip, which the shadow would darken if its flag were set.
    EXPECT_EQ(char_at(21, 6), pattern_char(21, 6));  // no shadow
    EXPECT_EQ(char_at(11, 9), pattern_char(11, 9));
    EXPECT_EQ(current_attr(), 0x3B);
  }
}

// Expects the shadow strips (the row `bottom` from x1 + 1 to `right`, the column x2 + 1 from
// y1 + 1 to `bottom`) darkened to 08h with the pattern's characters kept, and every other cell
// outside the frame as the pattern left it.
void expect_shadow(int x1, int y1, int x2, int y2, int right, int bottom) {
  using S = ScreenFixture;
  // The whole screen is scanned, so a strip that is too long or wraps to another row is caught
  // wherever it lands. Frame cells outside the strips are not looked at; the tests check those
  // they need themselves.
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool frame = col >= x1 && col <= x2 && row >= y1 && row <= y2;
      const bool strip = (row == bottom && col >= x1 + 1 && col <= right) ||
                         (col == x2 + 1 && col <= 80 && row >= y1 + 1 && row <= bottom);
      SCOPED_TRACE(testing::Message() << "cell " << col << "," << row);
      if (strip) {
        EXPECT_EQ(S::attr_at(col, row), 0x08);
        // At the bottom of the screen the strip falls on the frame itself. Its characters are then
        // the frame's and not the pattern's, and only the attribute can be checked here.
        if (!frame) {
          EXPECT_EQ(S::char_at(col, row), S::pattern_char(col, row));
        }
      } else if (!frame) {
        EXPECT_EQ(S::attr_at(col, row), S::pattern_attr(col, row));
        EXPECT_EQ(S::char_at(col, row), S::pattern_char(col, row));
      }
    }
  }
}

TEST_F(tools_frames, shadow_darkens_the_row_below_and_the_column_right) {
  fill_pattern();
  pc::textattr(0x1E);
  BoxDraw(5, 10, 8, 20, 1, 1);
  expect_shadow(10, 5, 20, 8, 21, 9);  // columns 11-21 of row 9, rows 6-9 of column 21
  EXPECT_EQ(current_attr(), 0x1E);
}

TEST_F(tools_frames, shadow_is_clipped_at_column_80_and_row_25) {
  fill_pattern();
  pc::textattr(0x1E);
  // The right strip would be column 81 and the bottom strip would end there too, so the latter
  // stops at column 80 and the former is left out.
  BoxDraw(5, 70, 8, 80, 2, 1);  // no right strip; nothing wraps onto the next row
  expect_shadow(70, 5, 80, 8, 80, 9);

  fill_pattern();
  // Row 26 does not exist, so the bottom strip moves up to row 25. It still starts at x1 + 1 = 11,
  // which is why the corner at column 10 keeps 1Eh.
  BoxDraw(20, 10, 25, 20, 2, 1);  // the bottom strip lies on row 25: the frame's own bottom edge
  expect_shadow(10, 20, 20, 25, 21, 25);
  EXPECT_EQ(char_at(11, 25), 0xCD);  // its characters stay
  EXPECT_EQ(attr_at(10, 25), 0x1E);
  EXPECT_EQ(attr_at(11, 25), 0x08);
}

TEST_F(tools_frames, box_draw_draws_nothing_outside_its_preconditions) {
  struct Rect {
    int y1, x1, y2, x2, frame;
  };
  // In order: a frame style above 3, one below 0, rows reversed, columns reversed, a box of a
  // single row, and one of full width.
  const Rect cases[] = {
      {5, 10, 8, 20, 4},  {5, 10, 8, 20, -1}, {8, 10, 5, 20, 1}, {5, 20, 8, 10, 1},
      {5, 10, 5, 20, 1},  {5, 1, 8, 80, 1},   // a line of 80 characters does not fit
  };
  for (const Rect& r : cases) {
    SCOPED_TRACE(testing::Message() << r.y1 << "," << r.x1 << "-" << r.y2 << "," << r.x2);
    fill_pattern();
    pc::textattr(0x5A);
    const auto before = screen();
    // The shadow is asked for in each call, so the comparison also shows that a refused box leaves
    // no shadow behind.
    BoxDraw(std::int16_t(r.y1), std::int16_t(r.x1), std::int16_t(r.y2), std::int16_t(r.x2),
            std::int16_t(r.frame), 1);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(current_attr(), 0x5A);
  }
  BoxDraw(5, 2, 8, 80, 1, 0);  // 79 characters do
  EXPECT_EQ(char_at(80, 5), 0xBF);
}

TEST_F(tools_frames, box_draw_keeps_the_attribute_on_the_library_path) {
  DirectVideo = 0;
  fill_pattern();
  pc::textattr(0x1E);
  BoxDraw(5, 10, 8, 20, 2, 1);
  EXPECT_EQ(text_at(10, 5, 2), "\xC9\xCD");
  EXPECT_EQ(attr_at(10, 5), 0x1E);
  // Cell (21, 9) is where the two strips meet, one right of and one below the frame's corner (20,
  // 8).
  EXPECT_EQ(attr_at(21, 9), 0x08);
  EXPECT_EQ(current_attr(), 0x1E);
}

TEST_F(tools_frames, draw_table_puts_tees_and_crosses_where_lines_meet) {
  pc::textattr(0x07);
  // The arguments are column, row, cells across, cells down, cell width, cell height and frame.
  // The width and height include one line, so the table is 3 * 10 + 1 = 31 columns by 2 * 4 + 1 =
  // 9 rows, with horizontal lines on rows 1, 5 and 9.
  DrawTable(1, 1, 3, 2, 10, 4, 1);
  const std::string h9 = repeat('\xC4', 9);
  EXPECT_EQ(text_at(1, 1, 31), "\xDA" + h9 + "\xC2" + h9 + "\xC2" + h9 + "\xBF");
  EXPECT_EQ(text_at(1, 5, 31), "\xC3" + h9 + "\xC5" + h9 + "\xC5" + h9 + "\xB4");
  EXPECT_EQ(text_at(1, 9, 31), "\xC0" + h9 + "\xC1" + h9 + "\xC1" + h9 + "\xD9");
  for (const int row : {2, 3, 4, 6, 7, 8}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(text_at(1, row, 31),
              "\xB3" + repeat(' ', 9) + "\xB3" + repeat(' ', 9) + "\xB3" + repeat(' ', 9) + "\xB3");
  }
  EXPECT_EQ(char_at(32, 1), ' ');  // 31 columns wide, 9 rows high
  EXPECT_EQ(char_at(1, 10), ' ');
}

TEST_F(tools_frames, draw_table_double_frame_and_refused_grids) {
  // Two cells of width 4 and one of height 2 give 9 columns and 3 rows from column 5, row 3: each
  // cell has three blanks inside and a single text row.
  DrawTable(5, 3, 2, 1, 4, 2, 2);
  EXPECT_EQ(text_at(5, 3, 9), "\xC9\xCD\xCD\xCD\xCB\xCD\xCD\xCD\xBB");
  EXPECT_EQ(text_at(5, 4, 9), "\xBA   \xBA   \xBA");
  EXPECT_EQ(text_at(5, 5, 9), "\xC8\xCD\xCD\xCD\xCA\xCD\xCD\xCD\xBC");

  struct Grid {
    int nhoriz, nvert, width, height, frame;
  };
  // Frames 0 and 3, which BoxDraw accepts, have no table form. Zero cells or a zero cell size are
  // refused too, and the last grid needs 8 * 10 + 1 = 81 columns.
  const Grid refused[] = {
      {3, 2, 10, 4, 0}, {3, 2, 10, 4, 3}, {0, 2, 10, 4, 1}, {3, 0, 10, 4, 1},
      {3, 2, 0, 4, 1},  {3, 2, 10, 0, 1}, {8, 1, 10, 2, 1},  // 81 columns
  };
  for (const Grid& g : refused) {
    SCOPED_TRACE(testing::Message() << g.nhoriz << "x" << g.nvert << " " << g.width << "/"
                                    << g.height << " frame " << g.frame);
    fill_pattern();
    const auto before = screen();
    DrawTable(1, 1, std::int16_t(g.nhoriz), std::int16_t(g.nvert), std::int16_t(g.width),
              std::int16_t(g.height), std::int16_t(g.frame));
    EXPECT_EQ(screen(), before);
  }
}

TEST_F(tools_frames, draw_table_taller_than_the_screen_is_clipped) {
  // The first horizontal line after the top one would be on row 30001, so row 25 shows only the
  // sides, at columns 1 and 3. The full height, 30000 * 30000 + 1 rows, is far beyond 16 bits, and
  // the drawing must still end at the screen's last row.
  DrawTable(1, 1, 1, 30000, 2, 30000, 1);  // drawn to the bottom row, no further
  EXPECT_EQ(char_at(1, 1), 0xDA);
  EXPECT_EQ(char_at(1, 25), 0xB3);
  EXPECT_EQ(char_at(3, 25), 0xB3);
}

TEST_F(tools_frames, paint_box_clears_its_interior_and_centres_the_title) {
  fill_pattern();
  // A smaller window is in force on purpose: PaintBox must take its coordinates from the screen,
  // not from this window, and replace it with the full screen.
  pc::window(6, 11, 74, 21);
  pc::textattr(0x07);
  PaintBox(30, 5, 70, 12, 2, 1, 0x4E, " Task Status ");
  EXPECT_EQ(text_at(43, 5, 13), " Task Status ");  // (100 - 13) / 2 = 43
  EXPECT_EQ(attr_at(43, 5), 0x4E);
  // The top edge is checked in two parts around the title, which fills columns 43 to 55: columns
  // 30 to 42 here, 56 to 70 below.
  EXPECT_EQ(text_at(30, 5, 13), "\xC9" + repeat('\xCD', 12));
  EXPECT_EQ(text_at(56, 5, 15), repeat('\xCD', 14) + "\xBB");
  for (int row = 6; row <= 11; ++row) {
    EXPECT_EQ(text_at(31, row, 39), repeat(' ', 39));
    EXPECT_EQ(attr_at(31, row), 0x4E);
    EXPECT_EQ(attr_at(69, row), 0x4E);
  }
  EXPECT_EQ(attr_at(71, 13), 0x08);
  // Column 71 is the shadow; the cell beyond it must be untouched, so the strip is one column
  // wide.
  EXPECT_EQ(char_at(72, 6), pattern_char(72, 6));
  const pc::text_info ti = info();  // the full-screen window and attr stay in force
  EXPECT_EQ(ti.winleft, 1);
  EXPECT_EQ(ti.wintop, 1);
  EXPECT_EQ(ti.winright, 80);
  EXPECT_EQ(ti.winbottom, 25);
  EXPECT_EQ(ti.attribute, 0x4E);
}

TEST_F(tools_frames, paint_box_title_columns) {
  struct TitleCase {
    const char* title;
    bool drawn;
  };
  const std::string len40(40, 'T'), len39(39, 'T'), len38(38, 'T'), len200(200, 'T');
  // The title starts at (x1 + x2 - length) / 2. Length 38 gives (40 - 38) / 2 = 1, the first
  // column; 39 gives 1 / 2 = 0 and 40 gives 0, which are off the screen, so no title is drawn.
  const TitleCase cases[] = {
      {nullptr, false}, {len40.c_str(), false}, {len39.c_str(), false},  // x1 + x2 = 40
      {len38.c_str(), true},                                          // column 1
      {len200.c_str(), false},                                        // far right of the screen
  };
  for (const TitleCase& t : cases) {
    // strlen must not be given the null title, which is traced as 0.
    SCOPED_TRACE(t.title == nullptr ? 0 : std::strlen(t.title));
    // Wipes the title of the case before, or its T in column 1 would pass for one drawn now.
    pc::clrscr();
    PaintBox(10, 5, 30, 10, 1, 0, 0x1E, t.title);
    EXPECT_EQ(char_at(1, 5), t.drawn ? 'T' : ' ');
  }
}

TEST_F(tools_frames, paint_box_without_interior_draws_nothing) {
  fill_pattern();
  pc::textattr(0x07);
  const auto before = screen();
  // Adjacent columns leave no interior column, adjacent rows in the next call no interior row, and
  // the third box has its columns reversed. Neither frame, shadow nor title may appear.
  PaintBox(10, 5, 11, 10, 1, 1, 0x4E, "x");
  PaintBox(10, 5, 30, 6, 1, 1, 0x4E, "x");
  PaintBox(30, 5, 10, 10, 1, 1, 0x4E, "x");
  EXPECT_EQ(screen(), before);
}

TEST_F(tools_frames, paint_box_clears_only_the_part_of_its_interior_on_the_screen) {
  fill_pattern();
  // Columns 61 to 99 are the interior, and the 20 up to column 80 can be cleared. The clearing has
  // to be cut to the screen instead of falling back to the full window.
  PaintBox(60, 20, 100, 30, 1, 0, 0x4E, nullptr);
  EXPECT_EQ(text_at(61, 21, 20), repeat(' ', 20));
  EXPECT_EQ(char_at(59, 21), pattern_char(59, 21));  // not the whole screen
  EXPECT_EQ(char_at(1, 1), pattern_char(1, 1));
}

TEST(tools_invert, invert_color_swaps_foreground_and_background) {
  struct Case {
    int attr, inverted;
  };
  // Bits 0-2 trade places with bits 4-6, bit 7 stays and bit 3 is dropped. 1Eh has 6 and 1 there
  // and gives 61h; 8Fh gives 80h + 70h = F0h; 08h has only the dropped bit and gives 0. Bits above
  // the byte are ignored, so 170h counts as 70h.
  const Case cases[] = {
      {0x1E, 0x61}, {0x4E, 0x64}, {0x07, 0x70}, {0x8F, 0xF0}, {0x08, 0x00}, {0x170, 0x07},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(InvertColor(std::int16_t(c.attr)), c.inverted);
  }
}

}  // namespace
