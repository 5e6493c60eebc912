// Picture snaps: the PNG of the screen against the bits of console-data's PC font itself, read
// and decoded here without the front end's own code.
#include "machine/frontend/screen_png.h"
#include "machine/frontend/snap_file.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine/frontend/cp437.h"
#include "machine/frontend/screen_text.h"

namespace {

std::string gunzip_file(const char* path) {
  std::string bytes;
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  for (int got; (got = gzread(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  gzclose(file);
  return bytes;
}

// console-data's font as the file has it: the PSF1 header, 256 glyphs of 16 bytes, then for
// every glyph its Unicode values (little-endian 16-bit words) up to FFFFh.
struct FontFile {
  std::string bytes;
  std::uint8_t row(std::uint8_t character, int line) const {
    return static_cast<std::uint8_t>(bytes[4 + character * 16 + line]);
  }
  std::vector<std::vector<char32_t>> unicode() const {
    std::vector<std::vector<char32_t>> table(1);
    for (std::size_t at = 4 + 256 * 16; at + 1 < bytes.size() && table.size() <= 256; at += 2) {
      const auto word = static_cast<char32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                              static_cast<std::uint8_t>(bytes[at + 1]) << 8);
      if (word == 0xFFFF) {
        table.emplace_back();
      } else {
        table.back().push_back(word);
      }
    }
    table.resize(256);
    return table;
  }
};

#define REQUIRE_FONT(font)                                                                   \
  const FontFile font{gunzip_file(pc::kConsoleFontPath)};                                    \
  if (font.bytes.empty()) GTEST_SKIP() << pc::kConsoleFontPath << " missing (console-data)"; \
  ASSERT_EQ(font.bytes.substr(0, 4), std::string("\x36\x04\x02\x10", 4));                    \
  if (!pc::png_snaps_available()) GTEST_SKIP() << "built without zlib"

std::uint32_t be32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// A PNG of 8-bit palette indices decoded to RGB: every chunk's CRC checked, the IDAT data
// inflated, each row's filter byte required to be 0 (none).
struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::vector<std::array<std::uint8_t, 3>> rgb;
  std::array<std::uint8_t, 3> at(int x, int y) const { return rgb[y * width + x]; }
};

Decoded decode_png(const std::string& png) {
  Decoded out;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::string idat, plte;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, length);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    EXPECT_EQ(be32(png, at + 8 + length), crc) << type;
    if (type == "IHDR") {
      out.width = be32(data, 0);
      out.height = be32(data, 4);
      EXPECT_EQ(data.substr(8), std::string("\x08\x03\0\0\0", 5));
    } else if (type == "PLTE") {
      plte = data;
    } else if (type == "IDAT") {
      idat += data;
    }
    at += 12 + length;
  }
  uLongf raw_size = (out.width + 1) * out.height;
  std::string raw(raw_size, '\0');
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                       reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
            Z_OK);
  EXPECT_EQ(raw_size, (out.width + 1) * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    EXPECT_EQ(raw[y * (out.width + 1)], 0) << "filter of row " << y;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const auto index = static_cast<std::uint8_t>(raw[y * (out.width + 1) + 1 + x]);
      std::array<std::uint8_t, 3> rgb{};
      if (index * 3u + 3 <= plte.size()) std::memcpy(rgb.data(), plte.data() + index * 3, 3);
      out.rgb.push_back(rgb);
    }
  }
  return out;
}

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kBlack{0x00, 0x00, 0x00}, kBlue{0x00, 0x00, 0xAA}, kRed{0xAA, 0x00, 0x00},
    kYellow{0xFF, 0xFF, 0x55}, kDarkGrey{0x55, 0x55, 0x55}, kGrey{0xAA, 0xAA, 0xAA},
    kWhite{0xFF, 0xFF, 0xFF};

pc::Screen blank_screen() {
  pc::Screen screen;
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = ' ';
    screen.cells[i + 1] = 0x07;
  }
  screen.cursor.start_line = 0x20;  // hidden unless a test shows it
  return screen;
}

void put(pc::Screen& screen, int column, int row, std::uint8_t character, std::uint8_t attr) {
  const auto cell = static_cast<std::size_t>((row * 80 + column) * 2);
  screen.cells[cell] = character;
  screen.cells[cell + 1] = attr;
}

// The nine dots and 16 lines of the cell at (column, row), 0-based, against the font's glyph in
// the colours given; `ninth` says whether the ninth dot repeats the eighth.
void expect_cell(const Decoded& picture, const FontFile& font, int column, int row,
                 std::uint8_t character, Rgb fg, Rgb bg, bool ninth) {
  for (int line = 0; line < 16; ++line) {
    const std::uint8_t bits = font.row(character, line);
    for (int dot = 0; dot < 9; ++dot) {
      const bool on = dot < 8 ? (bits & (0x80 >> dot)) != 0 : ninth && (bits & 1) != 0;
      EXPECT_EQ(picture.at(column * 9 + dot, row * 16 + line), on ? fg : bg)
          << "cell " << column << "," << row << " char " << std::hex << int(character) << " line "
          << std::dec << line << " dot " << dot;
    }
  }
}

TEST(screen_png, font_glyphs_stand_in_code_page_437_order) {
  REQUIRE_FONT(font);
  const auto table = font.unicode();
  for (unsigned b = 1; b < 256; ++b) {
    EXPECT_NE(std::find(table[b].begin(), table[b].end(), pc::kCp437[b]), table[b].end())
        << std::hex << b;
  }
  // 00h is drawn as a space (the font's glyph 0 is a blank of its own).
  for (int line = 0; line < 16; ++line) EXPECT_EQ(font.row(0x00, line), 0) << line;
}

TEST(screen_png, cells_show_the_font_bits_in_the_adapter_colours) {
  REQUIRE_FONT(font);
  pc::Screen screen = blank_screen();
  put(screen, 10, 4, 0xC9, 0x1E);   // box corner, yellow on blue: its ninth dot joins
  put(screen, 11, 4, 0xCD, 0x1E);   // the line that goes on from it
  put(screen, 12, 4, 'B', 0x1E);    // a letter: blank ninth dot
  put(screen, 30, 12, 'k', 0x08);   // a shadowed cell, dark grey on black
  put(screen, 31, 12, 0xB1, 0x4F);  // a shade character (B0h-BFh: blank ninth), white on red
  put(screen, 79, 24, 0xDB, 0x07);  // the block, last cell: ninth dot joins
  put(screen, 0, 0, 'T', 0xF0);     // blinking black on grey: the character is shown
  const pc::PngSnap snap = pc::snap_png(screen);
  ASSERT_EQ(snap.error, "");
  const Decoded picture = decode_png(snap.png);
  ASSERT_EQ(picture.width, 720u);
  ASSERT_EQ(picture.height, 400u);
  expect_cell(picture, font, 10, 4, 0xC9, kYellow, kBlue, true);
  expect_cell(picture, font, 11, 4, 0xCD, kYellow, kBlue, true);
  expect_cell(picture, font, 12, 4, 'B', kYellow, kBlue, false);
  expect_cell(picture, font, 30, 12, 'k', kDarkGrey, kBlack, false);
  expect_cell(picture, font, 31, 12, 0xB1, kWhite, kRed, false);
  expect_cell(picture, font, 79, 24, 0xDB, kGrey, kBlack, true);
  expect_cell(picture, font, 0, 0, 'T', kBlack, kGrey, false);
  expect_cell(picture, font, 40, 20, ' ', kGrey, kBlack, false);

  // The other phase of blinking: the background alone.
  const Decoded hidden = decode_png(pc::snap_png(screen, pc::BlinkPhase::Hidden).png);
  expect_cell(hidden, font, 0, 0, ' ', kBlack, kGrey, false);
  expect_cell(hidden, font, 10, 4, 0xC9, kYellow, kBlue, true);
}

TEST(screen_png, cursor_covers_its_scan_lines_in_the_cell_foreground) {
  REQUIRE_FONT(font);
  pc::Screen screen = blank_screen();
  put(screen, 41, 12, 'x', 0x1E);
  screen.cursor = {41, 12, 6, 7};  // the BIOS's underline
  const Decoded picture = decode_png(pc::snap_png(screen).png);
  for (int line = 0; line < 16; ++line) {
    const std::uint8_t bits = font.row('x', line);
    for (int dot = 0; dot < 9; ++dot) {
      const bool glyph = dot < 8 && (bits & (0x80 >> dot)) != 0;
      EXPECT_EQ(picture.at(41 * 9 + dot, 12 * 16 + line), line >= 14 || glyph ? kYellow : kBlue)
          << "line " << line << " dot " << dot;
    }
  }
  // No cursor anywhere else.
  screen.cursor.start_line = 0x26;
  const Decoded without = decode_png(pc::snap_png(screen).png);
  int differing = 0, under_cursor = 0;
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 720; ++x) differing += picture.at(x, y) != without.at(x, y);
  }
  for (int line = 14; line < 16; ++line) {
    for (int dot = 0; dot < 9; ++dot) {
      under_cursor += dot == 8 || (font.row('x', line) & (0x80 >> dot)) == 0;
    }
  }
  EXPECT_EQ(differing, under_cursor) << "only the background under the cursor's lines differs";
}

TEST(screen_png, cursor_shapes_stretch_to_the_16_line_cell) {
  struct Case {
    std::uint8_t start, end;
    int first, last;  // first > last: none
  };
  const Case cases[] = {
      {6, 7, 14, 15},    // underline
      {0, 7, 1, 15},     // block
      {4, 7, 9, 15},     // lower half
      {0x20, 7, 0, -1},  // switched off
      {13, 14, 13, 14},  // lines of the 16-line cell itself
      {12, 31, 12, 15},  // cut at the cell's end
      {7, 2, 15, 5},     // start after end: none drawn
  };
  for (const Case& c : cases) {
    const pc::CursorLines lines = pc::cursor_lines({0, 0, c.start, c.end});
    if (c.first > c.last) {
      EXPECT_GT(lines.first, lines.last) << int(c.start) << "-" << int(c.end);
    } else {
      EXPECT_EQ(lines.first, c.first) << int(c.start) << "-" << int(c.end);
      EXPECT_EQ(lines.last, c.last) << int(c.start) << "-" << int(c.end);
    }
  }
}

TEST(screen_png, file_calls_it_a_720_x_400_png) {
  REQUIRE_FONT(font);
  char folder[] = "/tmp/pngsnapXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/screen.png";
  const pc::PngSnap snap = pc::snap_png(blank_screen());
  ASSERT_EQ(pc::write_snap_file(path, snap.png), std::nullopt);
  std::FILE* file = popen(("file -b " + path + " 2>/dev/null").c_str(), "r");
  char line[256] = {};
  const bool read = file != nullptr && std::fgets(line, sizeof line, file) != nullptr;
  const int status = file != nullptr ? pclose(file) : -1;
  std::remove(path.c_str());
  rmdir(folder);
  if (!read || status != 0) GTEST_SKIP() << "no file(1) on this host";
  EXPECT_EQ(std::string(line).rfind("PNG image data, 720 x 400", 0), 0u) << line;
}

TEST(screen_png, paths_ending_in_png_ask_for_a_picture) {
  EXPECT_TRUE(pc::is_png_path("a.png"));
  EXPECT_TRUE(pc::is_png_path("dir/Screen.PNG"));
  EXPECT_FALSE(pc::is_png_path("png"));
  EXPECT_FALSE(pc::is_png_path("a.png.txt"));
  EXPECT_FALSE(pc::is_png_path("a.txt"));
}

TEST(screen_png, missing_or_foreign_font_is_refused_naming_console_data) {
  pc::PcFont font;
  std::string error;
  EXPECT_FALSE(pc::read_pc_font("/nonexistent/default8x16.psf.gz", font, error));
  EXPECT_NE(error.find("/nonexistent/default8x16.psf.gz"), std::string::npos) << error;
  EXPECT_NE(error.find("console-data"), std::string::npos) << error;
  if (!pc::png_snaps_available()) return;

  char folder[] = "/tmp/pngfontXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/font.psf.gz";
  const std::string fonts[] = {
      std::string("\x36\x04\x02\x08", 4) + std::string(256 * 8, '\0'),   // an 8 x 8 font
      std::string("\x36\x04\x02\x10", 4) + std::string(100 * 16, '\0'),  // cut short
      std::string("\x72\xB5\x4A\x86", 4) + std::string(4096, '\0'),      // not PSF1
      "",
  };
  for (const std::string& bytes : fonts) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    if (!bytes.empty()) gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
    error.clear();
    EXPECT_FALSE(pc::read_pc_font(path, font, error));
    EXPECT_NE(error.find("not an 8 x 16 PSF1 font"), std::string::npos) << error;
  }
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
