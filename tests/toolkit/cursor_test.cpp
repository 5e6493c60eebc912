// Cursor control: the shapes InitCursor picks for the adapter, ChangeCursor's two modes, the BIOS
// shape calls and the library's cursor types.
#include "screen_fixture.h"

namespace {

using tools_cursor = ScreenFixture;

std::uint16_t shape_now() {
  const pc::CursorState c = pc::cursor_state();
  return static_cast<std::uint16_t>(c.start_line << 8 | c.end_line);
}

TEST_F(tools_cursor, colour_text_uses_the_eight_line_shapes) {
  SetCursor(0x0304);
  InitCursor();
  EXPECT_EQ(OldCursor, 0x0304);
  EXPECT_EQ(NoCursor, 0x2000);
  ChangeCursor(1);
  EXPECT_EQ(shape_now(), 0x0507);
  EXPECT_EQ(GetCursor(), 0x0507);
  ChangeCursor(0);
  EXPECT_EQ(shape_now(), 0x0607);
}

TEST_F(tools_cursor, monochrome_text_uses_the_fourteen_line_shapes) {
  // Only the mode byte in the BIOS data area changes; the ASSERT makes sure info() reports it, as
  // InitCursor would otherwise be tested on the colour shapes again.
  pc::pokeb(pc::kBiosDataSegment, pc::kBdaVideoMode, 7);
  ASSERT_EQ(info().currmode, 7);
  InitCursor();
  ChangeCursor(1);
  EXPECT_EQ(shape_now(), 0x090C);
  ChangeCursor(0);
  EXPECT_EQ(shape_now(), 0x0A0C);
}

TEST_F(tools_cursor, change_cursor_before_init_cursor_sets_line_zero) {
  ChangeCursor(1);
  EXPECT_EQ(shape_now(), 0x0000);
  EXPECT_FALSE(pc::cursor_state().hidden());
}

TEST_F(tools_cursor, shapes_and_types_show_and_hide_the_cursor) {
  SetCursor(0x2000);
  EXPECT_TRUE(pc::cursor_state().hidden());
  CursorOff();
  EXPECT_TRUE(pc::cursor_state().hidden());
  CursorOn();
  EXPECT_FALSE(pc::cursor_state().hidden());
  const std::uint16_t normal = shape_now();
  CursorOff();
  CursorOn();
  EXPECT_EQ(shape_now(), normal);
  EXPECT_FALSE(pc::cursor_state().hidden());
}

}  // namespace
