// A booted machine (manual clock) whose screen a test reads back cell by cell and whose keyboard
// it types on. Columns and rows are absolute and counted from 1.
#pragma once

#include "machine/pc.h"
#include "toolkit/tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class ScreenFixture : public ::testing::Test {
 public:
  // Boots, sets the full-screen window and attribute 07h, clears the screen.
  void SetUp() override;
  void TearDown() override;

  static std::uint8_t char_at(int col, int row);
  static std::uint8_t attr_at(int col, int row);
  static std::string text_at(int col, int row, int count);
  static std::vector<std::uint8_t> screen();  // all 4000 bytes of text memory

  // Gives every cell a character and attribute of its own, so that a misplaced or missing
  // write shows.
  static void fill_pattern();
  static std::uint8_t pattern_char(int col, int row);
  static std::uint8_t pattern_attr(int col, int row);

  // The attribute and window the console library holds now.
  static std::uint8_t current_attr();
  static pc::text_info info();

  // Types the keys; they are in the BIOS buffer when this returns. The buffer holds 15 keys.
  static void type(const std::vector<pc::Key>& keys);
};

// Keys as the keyboard BIOS delivers them: scan code, character.
namespace keys {
inline constexpr pc::Key kEnter{0x1C, 0x0D};
inline constexpr pc::Key kEsc{0x01, 0x1B};
inline constexpr pc::Key kBackspace{0x0E, 0x08};
inline constexpr pc::Key kTab{0x0F, 0x09};
inline constexpr pc::Key kHome{0x47, 0};
inline constexpr pc::Key kUp{0x48, 0};
inline constexpr pc::Key kLeft{0x4B, 0};
inline constexpr pc::Key kRight{0x4D, 0};
inline constexpr pc::Key kEnd{0x4F, 0};
inline constexpr pc::Key kDown{0x50, 0};
inline constexpr pc::Key kIns{0x52, 0};
inline constexpr pc::Key kDel{0x53, 0};
inline constexpr pc::Key kF1{0x3B, 0};
// A key without a character whose scan code reads as the digit 1 in the low byte.
inline constexpr pc::Key kExtended31{0x31, 0};
// A character key (the scan code does not matter to the toolkit).
constexpr pc::Key ch(char c) { return {0x00, static_cast<std::uint8_t>(c)}; }
}  // namespace keys
