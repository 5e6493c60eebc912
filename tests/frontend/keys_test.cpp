// The key tables: characters, script names and terminal key codes to BIOS key codes.
#define NCURSES_NOMACROS
#include <curses.h>
#undef OK

#include "machine/frontend/keys.h"

#include <gtest/gtest.h>

namespace {

using pc::Key;

// Packs a key as the BIOS returns it, scan code in the high byte and character in the low byte:
// 1Eh and 'a' (61h) give 1E61h. No key becomes FFFFh, a value that none of the tables below
// expects.
std::uint16_t code(std::optional<Key> key) {
  return key ? static_cast<std::uint16_t>(key->scan << 8 | key->ch) : 0xFFFF;
}

TEST(keys, typed_characters_have_us_scan_codes) {
  struct Case {
    char32_t c;
    std::uint16_t bios;
  };
  // Upper and lower case share a scan code, and a Ctrl combination keeps its letter's, so a, A and
  // Ctrl-A all have 1Eh. Both 7Fh and 08h mean Backspace. Glyphs outside ASCII get scan code 0 and
  // their code page 437 byte.
  const Case cases[] = {
      {'a', 0x1E61}, {'A', 0x1E41}, {'z', 0x2C7A}, {'m', 0x326D}, {'q', 0x1071}, {'Q', 0x1051},
      {'1', 0x0231}, {'0', 0x0B30}, {'!', 0x0221}, {')', 0x0B29}, {' ', 0x3920}, {'-', 0x0C2D},
      {'_', 0x0C5F}, {'=', 0x0D3D}, {'+', 0x0D2B}, {'[', 0x1A5B}, {'}', 0x1B7D}, {';', 0x273B},
      {'"', 0x2822}, {'`', 0x2960}, {'\\', 0x2B5C}, {'|', 0x2B7C}, {',', 0x332C}, {'>', 0x343E},
      {'/', 0x352F}, {'?', 0x353F},
      {0x0D, 0x1C0D}, {0x09, 0x0F09}, {0x1B, 0x011B}, {0x7F, 0x0E08}, {0x08, 0x0E08},
      {0x01, 0x1E01}, {0x1A, 0x2C1A},  // Ctrl-A, Ctrl-Z
      {U'\u00c7', 0x0080}, {U'\u2554', 0x00C9}, {U'\u00a0', 0x00FF}, {U'\u263a', 0x0001},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code(pc::key_for_char(c.c)), c.bios) << std::hex << static_cast<unsigned>(c.c);
  }
  EXPECT_FALSE(pc::key_for_char(U'\u20ac'));  // no code page 437 glyph
  EXPECT_FALSE(pc::key_for_char(0));
}

// Letters keep their usual scan code in either case, while digits have a range of their own that
// runs from 1 (78h) to 0 (81h).
TEST(keys, alt_keys_have_no_character) {
  EXPECT_EQ(code(pc::alt_key_for_char('a')), 0x1E00);
  EXPECT_EQ(code(pc::alt_key_for_char('X')), 0x2D00);
  EXPECT_EQ(code(pc::alt_key_for_char('1')), 0x7800);
  EXPECT_EQ(code(pc::alt_key_for_char('0')), 0x8100);
  EXPECT_FALSE(pc::alt_key_for_char('-'));
}

TEST(keys, terminal_key_codes) {
  struct Case {
    int curses;
    std::uint16_t bios;
  };
  // Curses numbers shifted and Ctrl function keys onward from F12, so F13 is Shift-F1 (54h) and
  // F25 is Ctrl-F1 (5Eh).
  const Case cases[] = {
      {KEY_HOME, 0x4700},  {KEY_END, 0x4F00},   {KEY_IC, 0x5200},    {KEY_DC, 0x5300},
      {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100}, {KEY_UP, 0x4800},    {KEY_DOWN, 0x5000},
      {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00}, {KEY_F(1), 0x3B00},  {KEY_F(10), 0x4400},
      {KEY_F(11), 0x8500}, {KEY_F(12), 0x8600}, {KEY_F(13), 0x5400}, {KEY_F(24), 0x8800},
      {KEY_F(25), 0x5E00}, {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D}, {KEY_BTAB, 0x0F00},
      {KEY_B2, 0x4C00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code(pc::key_for_terminal_code(c.curses)), c.bios) << c.curses;
  }
  // Curses reports mouse and resize events through the same codes as keys; they must not turn into
  // typed keys.
  EXPECT_FALSE(pc::key_for_terminal_code(KEY_MOUSE));
  EXPECT_FALSE(pc::key_for_terminal_code(KEY_RESIZE));
}

}  // namespace
