// The dialog window: what an open draws and saves, and that the close puts back exactly the
// saved cells.
#include "screen_fixture.h"

#include <cstring>
#include <string>

namespace {

class tools_dialog : public ScreenFixture {
 protected:
  static void expect_window(int left, int top, int right, int bottom) {
    const pc::text_info ti = info();
    EXPECT_EQ(ti.winleft, left);
    EXPECT_EQ(ti.wintop, top);
    EXPECT_EQ(ti.winright, right);
    EXPECT_EQ(ti.winbottom, bottom);
  }
};

TEST_F(tools_dialog, open_saves_and_draws_the_dialog) {
  fill_pattern();
  pc::textattr(0x07);
  // The result tells whether the cells under the dialog were saved: 1 here, 0 for the frames below
  // that leave no room for the margin.
  EXPECT_EQ(DialogBoxMgr(0), 1);

  // The saved 73 x 15 cells from (4, 9) to (76, 23), packed row after row.
  const std::uint8_t* saved = &Message.ScreenBuffer.Buffer[0][0];
  for (int row = 9; row <= 23; ++row) {
    for (int col = 4; col <= 76; ++col) {
      // Two bytes a cell, character then attribute. Cell (4, 10) is at (1 * 73 + 0) * 2 = 146, the
      // last cell (76, 23) at (14 * 73 + 72) * 2 = 2188.
      const int i = ((row - 9) * 73 + (col - 4)) * 2;
      ASSERT_EQ(saved[i], pattern_char(col, row)) << col << "," << row;
      ASSERT_EQ(saved[i + 1], pattern_attr(col, row)) << col << "," << row;
    }
  }
  EXPECT_EQ(saved[2190], 0);  // nothing beyond the 2190 bytes

  EXPECT_EQ(char_at(5, 10), 0xC9);
  EXPECT_EQ(char_at(75, 10), 0xBB);
  EXPECT_EQ(char_at(5, 22), 0xC8);
  EXPECT_EQ(char_at(75, 22), 0xBC);
  EXPECT_EQ(char_at(5, 15), 0xBA);
  EXPECT_EQ(char_at(33, 10), 0xCD);
  EXPECT_EQ(text_at(34, 10, 15), " Dialog Window ");
  EXPECT_EQ(char_at(49, 10), 0xCD);
  for (int col = 5; col <= 75; ++col) EXPECT_EQ(attr_at(col, 10), 0x1E) << col;
  // The shadow is one column right of the frame and one row below it, each starting one cell in.
  // Both lie within the saved margin, so the close can remove them too.
  for (int row = 11; row <= 23; ++row) EXPECT_EQ(attr_at(76, row), 0x08) << row;
  for (int col = 6; col <= 76; ++col) EXPECT_EQ(attr_at(col, 23), 0x08) << col;
  EXPECT_EQ(char_at(76, 15), pattern_char(76, 15));  // the shadow keeps its characters
  for (int row = 11; row <= 21; ++row) {
    EXPECT_EQ(text_at(6, row, 69), std::string(69, ' ')) << row;
    EXPECT_EQ(attr_at(6, row), 0x1E);
    EXPECT_EQ(attr_at(74, row), 0x1E);
  }
  EXPECT_EQ(char_at(4, 9), pattern_char(4, 9));  // the margin itself is only saved

  expect_window(6, 11, 74, 21);
  EXPECT_EQ(current_attr(), 0x1E);
  EXPECT_EQ(info().curx, 1);
  EXPECT_EQ(info().cury, 1);
}

TEST_F(tools_dialog, close_puts_back_exactly_the_saved_cells) {
  fill_pattern();
  pc::textattr(0x07);
  // Taken before the open, so that the comparison after the close covers the frame, the shadow and
  // the typed text together, and every cell outside them.
  const auto before = screen();
  DialogBoxMgr(0);
  Cputs("typed into the dialog", 0x1E, 10, 3);
  EXPECT_EQ(DialogBoxMgr(1), 0);
  EXPECT_EQ(screen(), before);
  // The window and attribute are the caller's: still the dialog's interior and 1Eh.
  expect_window(6, 11, 74, 21);
  EXPECT_EQ(current_attr(), 0x1E);
}

TEST_F(tools_dialog, close_without_open_changes_nothing) {
  fill_pattern();
  pc::window(3, 3, 40, 12);
  pc::textattr(0x2A);
  const auto before = screen();
  EXPECT_EQ(DialogBoxMgr(1), 0);
  EXPECT_EQ(screen(), before);
  expect_window(3, 3, 40, 12);
  EXPECT_EQ(current_attr(), 0x2A);

  DialogBoxMgr(0);  // an open and two closes: the second restores nothing
  DialogBoxMgr(1);
  // The window is still the dialog's interior, so its cell (1, 1) is screen cell (6, 11). A second
  // restore would put the saved cell back over the Z.
  Putc('Z', 0x07, 1, 1);
  DialogBoxMgr(1);
  EXPECT_EQ(char_at(6, 11), 'Z');
}

TEST_F(tools_dialog, a_dialog_touching_the_screen_edge_is_not_saved_nor_removed) {
  struct Frame {
    std::int16_t x1, y1, x2, y2;
  };
  // Each frame touches one edge only: left, top, right, then bottom. The one-cell margin would
  // need column 0, row 0, column 81 or row 26, so nothing is saved.
  const Frame frames[] = {{1, 10, 40, 20}, {5, 1, 40, 20}, {5, 10, 80, 20}, {5, 10, 40, 25}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << f.x1 << "," << f.y1 << "-" << f.x2 << "," << f.y2);
    fill_pattern();
    // The previous round left the window on its own dialog's interior; every frame has to start
    // from the full screen.
    pc::window(1, 1, 80, 25);
    Message.x1 = f.x1, Message.y1 = f.y1, Message.x2 = f.x2, Message.y2 = f.y2;
    EXPECT_EQ(DialogBoxMgr(0), 0);
    const auto drawn = screen();
    expect_window(f.x1 + 1, f.y1 + 1, f.x2 - 1, f.y2 - 1);
    EXPECT_EQ(DialogBoxMgr(1), 0);
    // With nothing saved, the close must leave the drawn dialog standing rather than put back
    // cells from an earlier save.
    EXPECT_EQ(screen(), drawn);
  }
}

TEST_F(tools_dialog, a_dialog_off_the_screen_clears_only_its_visible_interior) {
  fill_pattern();
  // The interior runs from column 61 to 99, of which 61 to 80 are on the screen: the 20 blanks
  // expected below. The cells left of the frame and at (1, 1) show that the clearing did not
  // spread to the full window.
  Message.x1 = 60, Message.y1 = 20, Message.x2 = 100, Message.y2 = 30;
  EXPECT_EQ(DialogBoxMgr(0), 0);
  EXPECT_EQ(text_at(61, 21, 20), std::string(20, ' '));
  EXPECT_EQ(char_at(59, 21), pattern_char(59, 21));
  EXPECT_EQ(char_at(1, 1), pattern_char(1, 1));
  DialogBoxMgr(1);
}

TEST_F(tools_dialog, the_colour_and_flag_fields_have_no_effect) {
  fill_pattern();
  DialogBoxMgr(0);
  const auto plain = screen();
  DialogBoxMgr(1);

  Message.FgBgColor = 0x70;
  Message.Saved = 1;
  Message.Active = 0;
  Message.Inverted = 1;
  Message.Flashing = 1;
  // The first dialog left its interior as the window. Both opens must start from the same window
  // and pattern, or the two screens could differ for reasons other than the fields.
  pc::window(1, 1, 80, 25);
  fill_pattern();
  EXPECT_EQ(DialogBoxMgr(0), 1);
  EXPECT_EQ(screen(), plain);
}

}  // namespace
