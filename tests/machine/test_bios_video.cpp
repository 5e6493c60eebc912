// The video BIOS, int 10h: cursor, scrolling, characters, teletype, mode.
#include <string>

#include "machine_fixture.h"

namespace pc {
namespace {

class BiosVideo : public test::Booted {};

RegisterFrame video(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                    std::uint16_t dx = 0) {
  return test::call_interrupt(kVectorVideo, {.ax = ax, .bx = bx, .cx = cx, .dx = dx});
}

std::uint8_t ch_at(int column, int row) { return text_memory()[(row * 80 + column) * 2]; }
std::uint8_t attr_at(int column, int row) { return text_memory()[(row * 80 + column) * 2 + 1]; }

// Each row's first character: row r holds 'A' + r.
void label_rows() {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      text_memory()[(row * 80 + column) * 2] = static_cast<std::uint8_t>('A' + row);
      text_memory()[(row * 80 + column) * 2 + 1] = static_cast<std::uint8_t>(row);
    }
  }
}

TEST_F(BiosVideo, BootLeavesABlankScreenInTheNormalAttributeAndMode3) {
  EXPECT_EQ(ch_at(0, 0), ' ');
  EXPECT_EQ(attr_at(79, 24), 0x07);
  const RegisterFrame r = video(0x0F00);
  EXPECT_EQ(r.ax, 0x5003);  // 80 columns, mode 3
  EXPECT_EQ(r.bx >> 8, 0);
}

TEST_F(BiosVideo, CursorPositionAndShapeAreKeptInTheDataAreaAndToldToTheAdapter) {
  video(0x0200, 0x0000, 0, 0x0C28);  // row 12, column 40
  video(0x0100, 0, 0x2000);          // hidden
  EXPECT_EQ(peek(kBiosDataSegment, kBdaCursorPos), 0x0C28);
  EXPECT_EQ(peek(kBiosDataSegment, kBdaCursorShape), 0x2000);
  EXPECT_EQ(cursor_state(), (CursorState{40, 12, 0x20, 0x00}));
  EXPECT_TRUE(cursor_state().hidden());
  const RegisterFrame r = video(0x0300);
  EXPECT_EQ(r.dx, 0x0C28);
  EXPECT_EQ(r.cx, 0x2000);

  video(0x0200, 0x0100, 0, 0x0101);  // page 1: kept, not drawn
  EXPECT_EQ(video(0x0300, 0x0100).dx, 0x0101);
  EXPECT_EQ(cursor_state().column, 40);
}

TEST_F(BiosVideo, ScrollMovesOnlyTheWindowAndFillsWithTheAttribute) {
  struct Case {
    std::uint16_t ax;
    const char* column_5;  // first letters of rows 0-5 at column 5 afterwards
    const char* column_0;  // and at column 0, outside the window
  };
  // Window rows 1-4, columns 2-10.
  const Case cases[] = {
      {0x0601, "ACDE F", "ABCDEF"},                                // up one: row 4 blank
      {0x0602, "ADE  F", "ABCDEF"}, {0x0600, "A    F", "ABCDEF"},  // 0 clears
      {0x0609, "A    F", "ABCDEF"},                                // more than the height clears
      {0x0701, "A BCDF", "ABCDEF"},                                // down one: row 1 blank
  };
  for (const Case& c : cases) {
    label_rows();
    video(c.ax, 0x1E00, 0x0102, 0x040A);
    std::string at5, at0;
    for (int row = 0; row < 6; ++row) {
      at5 += static_cast<char>(ch_at(5, row));
      at0 += static_cast<char>(ch_at(0, row));
    }
    EXPECT_EQ(at5, c.column_5) << std::hex << c.ax;
    EXPECT_EQ(at0, c.column_0) << std::hex << c.ax;
  }
  EXPECT_EQ(attr_at(5, 1), 0x1E);   // the last case's blank row
  EXPECT_EQ(attr_at(11, 1), 0x01);  // right of the window untouched
}

TEST_F(BiosVideo, ScrollClampsTheWindowToTheScreen) {
  label_rows();
  video(0x0601, 0x0700, 0x1800, 0xFFFF);  // from row 24 to far beyond
  EXPECT_EQ(ch_at(79, 24), ' ');
  EXPECT_EQ(ch_at(79, 23), 'X');
}

TEST_F(BiosVideo, ReadAndWriteCharactersAtTheCursor) {
  video(0x0200, 0, 0, 0x0A4E);  // row 10, column 78
  video(0x0941, 0x004F, 3);     // 'A' in 4Fh, three times: wraps onto row 11
  EXPECT_EQ(ch_at(78, 10), 'A');
  EXPECT_EQ(ch_at(0, 11), 'A');
  EXPECT_EQ(attr_at(0, 11), 0x4F);
  EXPECT_EQ(ch_at(1, 11), ' ');
  EXPECT_EQ(video(0x0800).ax, 0x4F41);
  EXPECT_EQ(video(0x0300).dx, 0x0A4E);  // 09h leaves the cursor
  video(0x0A42, 0x0000, 1);             // 0Ah keeps the attribute
  EXPECT_EQ(video(0x0800).ax, 0x4F42);
}

TEST_F(BiosVideo, TeletypeControlsAndScrollsAtTheLastRow) {
  video(0x0E41);
  video(0x0E42);
  video(0x0E08);  // BS
  video(0x0E43);
  video(0x0E07);  // BEL: nothing
  EXPECT_EQ(ch_at(0, 0), 'A');
  EXPECT_EQ(ch_at(1, 0), 'C');
  EXPECT_EQ(video(0x0300).dx, 0x0002);
  video(0x0E0D);
  video(0x0E0A);
  EXPECT_EQ(video(0x0300).dx, 0x0100);

  label_rows();
  video(0x0200, 0, 0, 0x184F);  // last cell of the screen, attribute 18h there
  video(0x0E5A);                // 'Z' there, then the screen scrolls up
  EXPECT_EQ(ch_at(79, 23), 'Z');
  EXPECT_EQ(ch_at(0, 0), 'B');
  EXPECT_EQ(ch_at(0, 24), ' ');
  EXPECT_EQ(attr_at(0, 24), 24);
  EXPECT_EQ(video(0x0300).dx, 0x1800);
  video(0x0E0A);  // a line feed on the last row scrolls again
  EXPECT_EQ(ch_at(79, 22), 'Z');
}

TEST_F(BiosVideo, UnknownFunctionChangesNothingAndReportsOnce) {
  const std::uint64_t before = diagnostic_count();
  const RegisterFrame r = video(0x5A12, 0x3456, 0x789A, 0xBCDE);
  EXPECT_EQ(diagnostic_count(), before + 1);
  EXPECT_NE(last_diagnostic().find("int 10h function 5Ah"), std::string::npos);
  EXPECT_EQ(r.ax, 0x5A12);
  EXPECT_EQ(r.bx, 0x3456);
  EXPECT_EQ(r.cx, 0x789A);
  EXPECT_EQ(r.dx, 0xBCDE);
}

}  // namespace
}  // namespace pc
