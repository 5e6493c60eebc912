// The screen as host text: rows in UTF-8, {until} matching, the snap file.
#include "machine/frontend/screen_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

// Checks how an 80-column screen of character and attribute byte pairs becomes host text: single
// rows, text searches, the whole snap and its cursor line, and the file written from it. The tests
// build their screens here: grey blanks everywhere, then the given bytes laid down linearly from
// one cell, all in one attribute. The cursor keeps its default, which the snap test relies on.
pc::Screen screen_with(int row, int column, std::string_view bytes, std::uint8_t attr) {
  pc::Screen screen;
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = ' ';
    screen.cells[i + 1] = 0x07;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto cell = static_cast<std::size_t>((row * 80 + column) * 2) + 2 * i;
    screen.cells[cell] = static_cast<std::uint8_t>(bytes[i]);
    screen.cells[cell + 1] = attr;
  }
  return screen;
}

TEST(screen_text, rows_are_glyphs_in_utf8_and_until_matches_within_a_row) {
  // Cell 2 * 80 + 78 = 238 is the last but one of row 2, so the two box characters fill that row
  // and " Bye" starts at column 0 of row 3.
  const pc::Screen screen = screen_with(2, 78, "\xC9\xCD Bye", 0x1E);  // wraps onto row 3
  EXPECT_EQ(screen.cells[2 * (2 * 80 + 78)], 0xC9);
  EXPECT_EQ(pc::screen_row_text(screen, 2), std::string(78, ' ') + "\u2554\u2550");
  EXPECT_EQ(pc::screen_row_text(screen, 3).substr(0, 4), " Bye");
  EXPECT_TRUE(pc::screen_shows(screen, "\u2554\u2550"));
  // The trailing blanks match because a row keeps its padding up to column 80.
  EXPECT_TRUE(pc::screen_shows(screen, " Bye  "));
  EXPECT_FALSE(pc::screen_shows(screen, "\u2550 Bye"));  // rows are not joined
  EXPECT_FALSE(pc::screen_shows(screen, "Byte"));
}

TEST(screen_text, snap_has_glyph_rows_a_blank_line_and_attribute_rows) {
  const pc::Screen screen = screen_with(0, 0, "A\x01", 0xF0);
  std::istringstream snap(pc::snap_text(screen));
  std::vector<std::string> lines;
  for (std::string line; std::getline(snap, line);) lines.push_back(line);
  // 25 glyph rows, the blank line, 25 attribute rows and the cursor line make 52.
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "A\u263A" + std::string(78, ' '));
  EXPECT_EQ(lines[24], std::string(80, ' '));
  EXPECT_EQ(lines[25], "");
  // Two hex digits a cell: two cells of F0, then 78 of 07, 160 digits in all.
  EXPECT_EQ(lines[26], "F0F0" + [] { std::string s; for (int i = 0; i < 78; ++i) s += "07"; return s; }());
  EXPECT_EQ(lines[50].size(), 160u);
  EXPECT_EQ(lines[51], "cursor 1 1 6 7");
  // getline drops line ends, so the final newline needs its own check.
  EXPECT_EQ(pc::snap_text(screen).back(), '\n');
}

TEST(screen_text, cursor_line_gives_position_from_1_and_scan_lines_or_hidden) {
  struct Case {
    pc::CursorState cursor;
    const char* line;
  };
  // Only the low five bits count as a scan line: 4Dh gives 13 and 6Eh gives 14.
  const Case cases[] = {
      {{79, 24, 6, 7}, "cursor 80 25 6 7\n"},
      {{0, 0, 0, 7}, "cursor 1 1 0 7\n"},
      {{9, 3, 0x2D, 0x6E}, "cursor hidden\n"},         // bit 5 of the start line
      {{0, 25, 0x4D, 0x6E}, "cursor 1 26 13 14\n"},     // parked below the screen; skew bits
      {{3, 2, 0x20, 0x00}, "cursor hidden\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::snap_cursor_line(c.cursor), c.line);
}

TEST(screen_text, write_snap_writes_the_file_or_nothing) {
  // mkdtemp fills in the X's in place, so this must be a writable array.
  char folder[] = "/tmp/snapXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/screen.txt";
  const pc::Screen screen = screen_with(0, 0, "Hi", 0x1E);
  ASSERT_EQ(pc::write_snap(screen, path), std::nullopt);
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), pc::snap_text(screen));
  EXPECT_EQ(pc::write_snap(screen, std::string(folder) + "/no/such/folder/x.txt"),
            "No such file or directory");
  // rmdir removes only an empty folder, so the file goes first.
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
