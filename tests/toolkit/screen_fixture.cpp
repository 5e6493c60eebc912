/*
 * Puts the machine into one known state before each test and powers it off afterwards. Characters
 * and attributes are read directly from text memory, so checks do not depend on the output
 * routines under test; the attribute and window in force come from the console library.
 */
#include "screen_fixture.h"

void ScreenFixture::SetUp() {
  pc::boot();
  DirectVideo = 1;
  pc::window(1, 1, 80, 25);
  pc::textattr(0x07);
  pc::clrscr();
}

void ScreenFixture::TearDown() { pc::power_off(); }

namespace {

// A cell is two bytes, character then attribute: column 6, row 11 lies at 10 * 160 + 5 * 2 = 1610.
// Nothing checks the range.
std::uint8_t* cell(int col, int row) {
  return pc::text_memory() + (row - 1) * 160 + (col - 1) * 2;
}

}  // namespace

std::uint8_t ScreenFixture::char_at(int col, int row) { return cell(col, row)[0]; }

std::uint8_t ScreenFixture::attr_at(int col, int row) { return cell(col, row)[1]; }

std::string ScreenFixture::text_at(int col, int row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(char_at(col + i, row));
  return text;
}

std::vector<std::uint8_t> ScreenFixture::screen() {
  return {pc::text_memory(), pc::text_memory() + pc::kScreenBytes};
}

// Runs from '!' to 'z', so a blanked cell always differs from the pattern.
std::uint8_t ScreenFixture::pattern_char(int col, int row) {
  return static_cast<std::uint8_t>('!' + (col + row * 7) % 90);
}

std::uint8_t ScreenFixture::pattern_attr(int col, int row) {
  return static_cast<std::uint8_t>(0x10 + (col * 3 + row) % 0xE0);
}

void ScreenFixture::fill_pattern() {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      cell(col, row)[0] = pattern_char(col, row);
      cell(col, row)[1] = pattern_attr(col, row);
    }
  }
}

std::uint8_t ScreenFixture::current_attr() { return info().attribute; }

pc::text_info ScreenFixture::info() {
  pc::text_info ti{};
  pc::gettextinfo(&ti);
  return ti;
}

void ScreenFixture::type(const std::vector<pc::Key>& keys) {
  ASSERT_LE(keys.size(), 15u) << "the BIOS keyboard buffer holds 15 keys";
  for (const pc::Key key : keys) ASSERT_TRUE(pc::type_key(key));
}
