// Keyboard input and the line editor. The keys are typed before each call: in a manual-mode
// machine they are in the BIOS buffer at once.
#include "screen_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace keys;

// The tests go through edit or call the key functions directly. A key list for edit has to finish
// with a key that ends the edit (Enter, Esc, Up or Down), since nothing is typed while GetString
// runs.
class tools_editor : public ScreenFixture {
 protected:
  // Runs GetString on a buffer of exactly size + 2 bytes (or the text's own length, if longer),
  // so that any write beyond it shows under the address sanitizer.
  static std::int16_t edit(std::string& text, int size, const char* filter,
                           const std::vector<pc::Key>& keys, int col = 5, int row = 2,
                           int attr = 0x1E) {
    type(keys);
    // For size 3, "ab" gets 5 bytes and "abcdef" gets 7, room for the text and its terminator. The
    // X filling shows up in the result if the editor lengthens the text without terminating it.
    std::vector<char> buffer(std::max<std::size_t>(std::size_t(size) + 2, text.size() + 1), 'X');
    std::strcpy(buffer.data(), text.c_str());
    // GetString takes the row before the column, the other way round from edit's own parameters.
    const std::int16_t result =
        GetString(std::int16_t(row), std::int16_t(col), std::int16_t(attr), buffer.data(), filter,
                  std::int16_t(size));
    text = buffer.data();
    return result;
  }
};

// size limits what typing can add, not the length of the initial text. result is the code of the
// key that ended the edit, as GetKey gives it (13 for Enter, 0x148 for Up), but 0 for Esc.
struct EditCase {
  const char* what;
  const char* text;
  int size;
  const char* filter;
  std::vector<pc::Key> keys;
  const char* edited;
  int result;
};

TEST_F(tools_editor, keys_and_filter) {
  // The space is in the filter but the zero is not, so '0' is among the refused keys in the second
  // case.
  const char* digits = " 123456789";
  // Insert mode is the start state and the cursor starts on the first character. At full size an
  // insert pushes the last character out: "abc" with x at position 1 gives "axb". With "abcd" and
  // size 3, Del first leaves "bcd", which is no longer than size, so x then goes in and d drops
  // out: "xbc". Letters are folded to lower case before the filter is searched, so a filter "ABC"
  // can match neither 'A' nor 'a'.
  const EditCase cases[] = {
      {"insert pushes the last space out", "      ", 6, digits, {ch('3'), kEnter}, "3     ", 13},
      {"keys the filter refuses", "      ", 6, digits,
       {ch('0'), ch('a'), ch('!'), kF1, kExtended31, kTab, ch('5'), kEnter}, "5     ", 13},
      {"Esc empties the text", "abc", 3, "abc", {ch('a'), kEsc}, "", 0},
      {"Up keeps the edit", "12", 4, digits, {kEnd, ch('3'), kUp}, "123", 0x148},
      {"Down keeps the edit", "12", 4, digits, {ch('9'), kDown}, "912", 0x150},
      {"overwrite inside a full text", "abc", 3, "xyz", {kIns, kRight, ch('x'), kEnter}, "axc", 13},
      {"overwrite at the end of a full text", "abc", 3, "xyz", {kIns, kEnd, ch('x'), kEnter},
       "abc", 13},
      {"overwrite at the end lengthens up to size", "ab", 3, "xyz",
       {kIns, kEnd, ch('x'), ch('y'), kEnter}, "abx", 13},
      {"insert into a full text drops its last character", "abc", 3, "xyz",
       {kRight, ch('x'), kEnter}, "axb", 13},
      {"insert at the end of a full text", "abc", 3, "xyz", {kEnd, ch('x'), kEnter}, "abc", 13},
      {"Ins twice is insert mode again", "ab", 3, "x", {kIns, kIns, ch('x'), kEnter}, "xab", 13},
      {"Backspace at the start", "abc", 5, "x", {kBackspace, kEnter}, "abc", 13},
      {"Backspace removes before the cursor", "abc", 5, "x", {kRight, kRight, kBackspace, kEnter},
       "ac", 13},
      {"Del at the end", "abc", 5, "x", {kEnd, kDel, kEnter}, "abc", 13},
      {"Del removes at the cursor", "abc", 5, "x", {kRight, kDel, kEnter}, "ac", 13},
      {"Home and End", "bc", 5, "ax", {kEnd, ch('x'), kHome, ch('a'), kEnter}, "abcx", 13},
      {"Left at the start, Right at the end", "ab", 5, "x",
       {kLeft, ch('x'), kEnd, kRight, ch('x'), kEnter}, "xabx", 13},
      {"letters fold to lower case", "", 3, "abc", {ch('A'), ch('a'), kEnter}, "aa", 13},
      {"a filter of capitals takes no letter", "", 3, "ABC", {ch('A'), ch('a'), kEnter}, "", 13},
      {"characters from 128 up", "", 3, "\xE1\xFF", {ch('\xE1'), ch('\xFF'), kEnter}, "\xE1\xFF", 13},
      {"size 0 takes nothing", "", 0, "a", {ch('a'), kEnter}, "", 13},
      {"empty filter: every character, no control or extended key", "", 3, "",
       {ch('a'), kF1, kTab, kExtended31, ch('\x01'), ch('b'), ch('c'), ch('d'), kEnter}, "abc", 13},
      {"a text longer than size takes no character", "abcdef", 3, "x",
       {ch('x'), kDel, kEnter}, "bcdef", 13},
      {"... until it is at most size long", "abcd", 3, "x", {kDel, ch('x'), kEnter}, "xbc", 13},
  };
  for (const EditCase& t : cases) {
    SCOPED_TRACE(t.what);
    std::string text = t.text;
    EXPECT_EQ(edit(text, t.size, t.filter, t.keys), t.result);
    EXPECT_EQ(text, t.edited);
    // A key left in the buffer would be read by the next case and spoil its result as well.
    EXPECT_EQ(keyhit(), 0) << "keys left over";
  }
}

TEST_F(tools_editor, redraw_covers_the_text_and_one_space) {
  fill_pattern();
  std::string text = "abc";
  edit(text, 5, "x", {kDel, kEnter}, 5, 2, 0x1E);
  // The first redraw showed "abc ", the one after Del "bc ": the old last cell is wiped.
  EXPECT_EQ(text_at(5, 2, 4), "bc  ");
  for (int col = 5; col <= 8; ++col) EXPECT_EQ(attr_at(col, 2), 0x1E);
  // The field could hold 5 characters, columns 5 to 9, but the redraw goes by the text's length: 3
  // characters and one space end at column 8.
  EXPECT_EQ(char_at(9, 2), pattern_char(9, 2));
}

TEST_F(tools_editor, field_is_relative_to_the_window_and_the_cursor_follows_pos) {
  // With the window's corner at (6, 11), field position (10, 3) is screen column 6 + 10 - 1 = 15
  // and row 11 + 3 - 1 = 13. wherex and wherey stay relative to the window.
  pc::window(6, 11, 74, 21);
  std::string text = "abc";
  edit(text, 5, "x", {kEnd, kEsc}, 10, 3);
  EXPECT_EQ(text_at(15, 13, 3), "abc");
  EXPECT_EQ(pc::wherex(), 13);  // the cell after the last character
  EXPECT_EQ(pc::wherey(), 3);
  // Esc emptied the string, though the screen still shows the text, so it is filled again for the
  // second edit.
  text = "abc";
  edit(text, 5, "x", {kEnd, kHome, kEsc}, 10, 3);
  EXPECT_EQ(pc::wherex(), 10);  // the first cell of the field
}

TEST_F(tools_editor, leaves_the_inverted_attribute_and_the_cursor_hidden) {
  pc::textattr(0x07);
  std::string text = "ab";
  edit(text, 5, "x", {kEnter}, 5, 2, 0x1E);
  EXPECT_EQ(current_attr(), 0x61);  // InvertColor(1Eh): the last redraw refreshed the record
  EXPECT_TRUE(pc::cursor_state().hidden());

  DirectVideo = 0;  // on the library path the record keeps the attribute of entry
  // The first edit left 61h as the current attribute; 07h is set again so that the check below can
  // tell an untouched record from a changed one.
  pc::textattr(0x07);
  edit(text, 5, "x", {kEnter}, 5, 2, 0x1E);
  EXPECT_EQ(current_attr(), 0x07);
  EXPECT_EQ(text_at(5, 2, 3), "ab ");
  EXPECT_EQ(attr_at(5, 2), 0x1E);
  EXPECT_TRUE(pc::cursor_state().hidden());
}

TEST_F(tools_editor, get_key_folds_extended_keys_above_100h) {
  struct KeyCase {
    pc::Key key;
    int code;
  };
  // A key without a character gives 100h plus its scan code: Home, 47h, becomes 147h. Any other
  // gives the character alone, so scan code 1Eh with 'a' is 61h. E1h must come out as 225, not
  // sign-extended to a negative number.
  const KeyCase cases[] = {
      {kHome, 0x147}, {kEnter, 13}, {{0x1E, 'a'}, 0x61}, {kF1, 0x13B}, {kDel, 0x153}, {ch('\xE1'), 0xE1},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.code);
    type({k.key});
    EXPECT_EQ(GetKey(), k.code);
  }
}

TEST_F(tools_editor, keyhit_takes_out_and_drops_a_waiting_key) {
  EXPECT_EQ(keyhit(), 0);
  type({ch('q')});
  EXPECT_EQ(keyhit(), 1);
  EXPECT_EQ(keyhit(), 0);
  // Equal head and tail pointers mean an empty BIOS buffer: the key was taken out by the call that
  // reported it, not just looked at.
  EXPECT_EQ(pc::peek(pc::kBiosDataSegment, pc::kBdaKbdHead),
            pc::peek(pc::kBiosDataSegment, pc::kBdaKbdTail));
}

TEST_F(tools_editor, clear_bios_buff_empties_the_type_ahead_buffer) {
  // F1 is among the keys because an extended key has no character, and the clearing must not stop
  // at it.
  type({ch('a'), ch('b'), kF1});
  ClearBiosBuff();
  EXPECT_EQ(keyhit(), 0);
  type({ch('z')});  // the buffer goes on working
  EXPECT_EQ(GetKey(), 'z');
}

}  // namespace
