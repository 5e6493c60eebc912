// Direct video output: Putc and Cputs on both paths, the WriteXY field, WritePrompt and the
// video mode query.
#include "screen_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using tools_output = ScreenFixture;

struct PutcCase {
  int x, y;
  int col, row;  // absolute cell written, 0 for none
};

TEST_F(tools_output, putc_stores_inside_the_window_only) {
  const PutcCase full_screen[] = {
      {1, 1, 1, 1}, {80, 1, 80, 1}, {80, 25, 80, 25}, {81, 1, 0, 0}, {1, 26, 0, 0},
      {0, 1, 0, 0}, {1, 0, 0, 0}, {-1, -1, 0, 0}, {32767, 1, 0, 0},
  };
  for (const PutcCase& t : full_screen) {
    SCOPED_TRACE(testing::Message() << "at " << t.x << "," << t.y);
    pc::clrscr();
    const auto before = screen();
    const std::uint8_t* below = pc::text_memory() - 160;  // the row before video memory
    const std::vector<std::uint8_t> before_below(below, below + 160);
    Putc('Q', 0x4E, static_cast<std::int16_t>(t.x), static_cast<std::int16_t>(t.y));
    EXPECT_EQ(std::vector<std::uint8_t>(below, below + 160), before_below);
    auto expected = before;
    if (t.col != 0) {
      expected[(t.row - 1) * 160 + (t.col - 1) * 2] = 'Q';
      expected[(t.row - 1) * 160 + (t.col - 1) * 2 + 1] = 0x4E;
    }
    EXPECT_EQ(screen(), expected);
  }
}

TEST_F(tools_output, putc_places_relative_to_the_window) {
  pc::window(6, 11, 74, 21);
  const PutcCase in_window[] = {
      {1, 1, 6, 11}, {69, 11, 74, 21}, {70, 1, 0, 0}, {1, 12, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 0},
  };
  for (const PutcCase& t : in_window) {
    SCOPED_TRACE(testing::Message() << "at " << t.x << "," << t.y);
    const auto before = screen();
    Putc('W', 0x1E, static_cast<std::int16_t>(t.x), static_cast<std::int16_t>(t.y));
    auto expected = before;
    if (t.col != 0) {
      expected[(t.row - 1) * 160 + (t.col - 1) * 2] = 'W';
      expected[(t.row - 1) * 160 + (t.col - 1) * 2 + 1] = 0x1E;
    }
    EXPECT_EQ(screen(), expected);
  }
  Putc('V', 0x1E, 1, 1);
  EXPECT_EQ(pc::text_memory()[1610], 'V');  // (6, 11) lies at 10 * 160 + 5 * 2
  EXPECT_EQ(pc::text_memory()[1611], 0x1E);
}

TEST_F(tools_output, direct_path_stores_control_codes_as_glyphs_and_leaves_the_cursor) {
  pc::gotoxy(3, 4);
  Putc('\n', 0x07, 10, 2);
  Cputs("a\nb", 0x07, 10, 3);
  EXPECT_EQ(char_at(10, 2), 0x0A);
  EXPECT_EQ(text_at(10, 3, 3), "a\nb");
  EXPECT_EQ(char_at(1, 4), ' ');
  EXPECT_EQ(info().curx, 3);
  EXPECT_EQ(info().cury, 4);
}

struct CputsCase {
  const char* text;
  int x, y;
  const char* shown;  // what appears from column x on, up to the window's right edge
};

TEST_F(tools_output, cputs_cuts_at_the_right_edge_and_never_wraps) {
  pc::window(11, 3, 20, 6);  // ten columns, four rows
  const CputsCase cases[] = {
      {"abcdefghij", 1, 1, "abcdefghij"},  // ends exactly in the last column
      {"abcdefghijk", 1, 2, "abcdefghij"}, // one more: the last one is dropped
      {"xyz", 10, 3, "x"},                 // starting in the last column: one character
      {"", 1, 4, ""},
      {"below", 1, 5, ""},
      {"right", 11, 1, ""},
  };
  for (const CputsCase& t : cases) {
    SCOPED_TRACE(t.text);
    pc::clrscr();
    const auto before = screen();
    Cputs(t.text, 0x2F, static_cast<std::int16_t>(t.x), static_cast<std::int16_t>(t.y));
    auto expected = before;
    const int col = 10 + t.x, row = 2 + t.y;
    for (std::size_t i = 0; t.shown[i] != '\0'; ++i) {
      expected[(row - 1) * 160 + (col - 1 + int(i)) * 2] = static_cast<std::uint8_t>(t.shown[i]);
      expected[(row - 1) * 160 + (col - 1 + int(i)) * 2 + 1] = 0x2F;
    }
    EXPECT_EQ(screen(), expected);
  }
}

TEST_F(tools_output, library_path_writes_at_the_cursor_with_the_library_rules) {
  DirectVideo = 0;
  pc::window(11, 3, 20, 6);
  Putc('P', 0x4E, 2, 1);
  EXPECT_EQ(char_at(12, 3), 'P');
  EXPECT_EQ(attr_at(12, 3), 0x4E);
  EXPECT_EQ(current_attr(), 0x4E);  // the attribute stays at attr
  EXPECT_EQ(info().curx, 3);        // and the cursor has advanced

  Cputs("0123456789AB", 0x1E, 5, 2);  // the library wraps inside the window
  EXPECT_EQ(text_at(15, 4, 6), "012345");
  EXPECT_EQ(text_at(11, 5, 6), "6789AB");
  EXPECT_EQ(attr_at(11, 5), 0x1E);
  EXPECT_EQ(current_attr(), 0x1E);
}

struct FieldCase {
  int width;
  const char* value;
  const char* shown;  // the field's cells from its column, over a screen of '#'
};

TEST_F(tools_output, write_xy_covers_exactly_width_cells) {
  const FieldCase cases[] = {
      {0, "12", "####"},
      {5, "12", "12   #"},
      {4, "abcdef", "abcd#"},
      {3, "", "   #"},
      {-2, "12", "##"},
  };
  for (const FieldCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.width << " " << t.value);
    Cputs(std::string(80, '#').c_str(), 0x07, 1, 2);
    WriteXY(3, 2, 0x11E, static_cast<std::int16_t>(t.width), "%s", t.value);
    EXPECT_EQ(text_at(3, 2, int(std::strlen(t.shown))), t.shown);
    if (t.width > 0) {
      EXPECT_EQ(attr_at(3, 2), 0x1E);  // the low byte of color
      EXPECT_EQ(attr_at(3 + t.width - 1, 2), 0x1E);
    }
  }
  WriteXY(1, 3, 0x07, 2, "%d", 12345);
  EXPECT_EQ(text_at(1, 3, 3), "12 ");
}

TEST_F(tools_output, write_xy_stays_in_its_buffer_whatever_the_width_or_text) {
  const std::string long_text(1000, 'L');
  WriteXY(1, 1, 0x07, 300, "%s", long_text.c_str());
  EXPECT_EQ(text_at(1, 1, 80), std::string(80, 'L'));  // cut at the window's edge
  WriteXY(1, 2, 0x07, 255, "x");
  EXPECT_EQ(text_at(1, 2, 2), "x ");
}

TEST_F(tools_output, write_prompt_goes_through_the_library_in_its_attribute) {
  pc::window(6, 11, 74, 21);
  pc::textattr(0x1E);
  WritePrompt(3, 10, "Task? ");
  EXPECT_EQ(text_at(15, 13, 6), "Task? ");
  EXPECT_EQ(attr_at(15, 13), 0x1E);
  EXPECT_EQ(info().curx, 16);  // the library's cursor follows the text
  EXPECT_EQ(info().cury, 3);
}

TEST_F(tools_output, get_screen_mode_reports_colour_text) { EXPECT_EQ(GetScreenMode(), 3); }

}  // namespace
