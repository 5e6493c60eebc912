// The front end's picture of the terminal: the bytes of a frame, with control strings that are
// easy to read in place of a terminal's.
#include "machine/frontend/terminal_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::Look;
using pc::TerminalPicture;
using pc::TerminalStrings;

TerminalStrings readable_strings() {
  TerminalStrings strings;
  strings.move = [](int row, int column) {
    return "<" + std::to_string(row) + "," + std::to_string(column) + ">";
  };
  strings.clear = "[clear]";
  strings.normal = "[n]";
  strings.bold = "[b]";
  strings.reverse = "[r]";
  strings.foreground = [](int colour) { return "[f" + std::to_string(colour) + "]"; };
  strings.background = [](int colour) { return "[g" + std::to_string(colour) + "]"; };
  return strings;
}

constexpr Look kYellowOnBlue{11, 4, false, false, false};

TEST(TerminalPicture, AFrameCarriesTheChangedCellsOnlyInTheirLooksAndEndsNormal) {
  TerminalPicture picture(readable_strings());
  picture.resize(3, 4);
  EXPECT_EQ(picture.frame(std::nullopt), "[n][clear]");  // blank cells: nothing to draw
  EXPECT_EQ(picture.frame(std::nullopt), "");

  picture.put(0, 1, {U'a', kYellowOnBlue});
  picture.put(0, 2, {U'b', kYellowOnBlue});  // right after: no move, no look
  picture.put(2, 0, {U'\u2554', Look{}});     // back to normal before it
  picture.put(5, 0, {U'x', Look{}});          // outside: left out
  EXPECT_EQ(picture.frame(TerminalPicture::Position{1, 3}),
            "<0,1>[n][f11][g4]ab<2,0>[n]\xE2\x95\x94<1,3>");

  picture.put(0, 2, {U'b', kYellowOnBlue});  // as shown: nothing
  picture.text(1, 1, "ok\x01", Look{7, 0, false, false, true}, 4);  // clipped at the edge
  EXPECT_EQ(picture.frame(std::nullopt), "<1,1>[n][r][f7][g0]ok?[n]");
}

TEST(TerminalPicture, ARepaintClearsAndDrawsEveryCellThatIsNotBlank) {
  TerminalPicture picture(readable_strings());
  picture.resize(2, 2);
  picture.put(1, 1, {U'z', Look{}});
  picture.frame(std::nullopt);
  picture.repaint();
  EXPECT_EQ(picture.frame(std::nullopt), "[n][clear]<1,1>z");
  EXPECT_EQ(picture.leave(), "[n]<0,0>");
  EXPECT_EQ(picture.frame(std::nullopt), "[n][clear]<1,1>z");  // taken back: drawn again

  TerminalStrings no_clear = readable_strings();
  no_clear.clear.clear();
  TerminalPicture uncleared(no_clear);
  uncleared.resize(1, 2);
  EXPECT_EQ(uncleared.frame(std::nullopt), "[n]<0,0>  ");
}

// Runs of eight blanks or more go as one erase where the terminal's erase paints them right:
// in their background colour (bce), or in the terminal's own colours.
TEST(TerminalPicture, LongRunsOfBlanksGoAsOneErase) {
  struct Case {
    bool erase_in_colour;
    Look look;
    const char* frame;
  };
  const Look blue{7, 1, false, false, false};
  const Look inverse{Look::kDefaultColour, Look::kDefaultColour, false, false, true};
  for (const Case& c : {Case{true, blue, "<0,0>[n][f7][g1][erase 9]<0,9>x[n]"},
                        Case{false, Look{}, "<0,0>[erase 9]<0,9>x"},
                        Case{false, blue, "<0,0>[n][f7][g1]         x[n]"},
                        Case{true, inverse, "<0,0>[n][r]         x[n]"}}) {
    TerminalStrings strings = readable_strings();
    strings.erase = [](int count) { return "[erase " + std::to_string(count) + "]"; };
    strings.erase_in_colour = c.erase_in_colour;
    TerminalPicture picture(strings);
    picture.resize(1, 12);
    picture.put(0, 0, {U'-', Look{}});
    picture.frame(std::nullopt);
    picture.text(0, 0, "", c.look, 9);
    picture.put(0, 9, {U'x', c.look});
    EXPECT_EQ(picture.frame(std::nullopt), c.frame) << c.erase_in_colour;
  }
  TerminalStrings strings = readable_strings();
  strings.erase = [](int count) { return "[erase " + std::to_string(count) + "]"; };
  TerminalPicture picture(strings);
  picture.resize(1, 9);
  picture.frame(std::nullopt);
  picture.text(0, 2, "", Look{}, 7);  // blanks on blanks: nothing to send
  picture.text(0, 0, "ab", Look{}, 2);
  EXPECT_EQ(picture.frame(std::nullopt), "<0,0>ab");
}

// A character in the bottom right-hand cell of a terminal that wraps at once would scroll the
// whole screen up a row.
TEST(TerminalPicture, TheLastCellNeverScrollsTheScreen) {
  struct Case {
    bool late_wrap;
    bool margin_strings;
    const char* frame;
  };
  for (const Case& c : {Case{true, false, "<1,1>z"}, Case{false, true, "<1,1>[off]z[on]"},
                        Case{false, false, ""}}) {
    TerminalStrings strings = readable_strings();
    strings.auto_margins = true;
    strings.late_wrap = c.late_wrap;
    if (c.margin_strings) {
      strings.margins_off = "[off]";
      strings.margins_on = "[on]";
    }
    TerminalPicture picture(strings);
    picture.resize(2, 2);
    picture.frame(std::nullopt);
    picture.put(1, 1, {U'z', Look{}});
    EXPECT_EQ(picture.frame(std::nullopt), c.frame) << c.late_wrap << c.margin_strings;
  }
}

}  // namespace
