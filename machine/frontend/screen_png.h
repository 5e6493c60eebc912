// The PC's screen as a picture: what the colour display adapter shows on the monitor, 720 x 400
// pixels, as a PNG file. The adapter draws each of the 80 x 25 cells 9 dots wide and 16 high with
// the 8 x 16 PC font, in its 16-colour palette; the hardware cursor covers its scan lines of the
// cell it stands on.
//
// Host: the font is not part of this program. It is read when a picture is made, from the
// console font of Debian's console-data package, whose 256 glyphs stand in code page 437 order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/chips/video.h"

namespace pc {

inline constexpr int kCellWidth = 9;    // dots of a character cell
inline constexpr int kCellHeight = 16;  // scan lines of a character cell
inline constexpr int kPictureWidth = kScreenColumns * kCellWidth;
inline constexpr int kPictureHeight = kScreenRows * kCellHeight;

inline constexpr const char* kConsoleFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

// The 8 x 16 font: 16 rows of a glyph, one byte each, the leftmost dot in the high bit.
struct PcFont {
  std::array<std::array<std::uint8_t, kCellHeight>, 256> glyphs{};
};

// The adapter's 16 colours (attribute nibbles 0-15) as red, green, blue.
inline constexpr std::array<std::array<std::uint8_t, 3>, 16> kPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// Attribute bit 7 makes a cell blink: its character is shown in one phase, only its background
// in the other.
enum class BlinkPhase { Shown, Hidden };

// The screen as the adapter paints it: one palette index (0-15) per pixel, row after row.
struct Picture {
  std::vector<std::uint8_t> pixels;  // kPictureWidth * kPictureHeight
  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * kPictureWidth + x)];
  }
};

Picture paint_screen(const Screen& screen, const PcFont& font,
                     BlinkPhase phase = BlinkPhase::Shown);

// The scan lines of a 16-line cell that the cursor covers, first and last; first > last when it
// covers none. The BIOS's shapes are those of an 8-line cell (6-7 the underline, 0-7 the block):
// the adapter stretches them to its 16 lines as its BIOS does, and takes lines from 8 on as they
// are.
struct CursorLines {
  int first = 0, last = -1;
};
CursorLines cursor_lines(const CursorState& cursor);

// What a picture snap yields: the PNG file's bytes, or the reason there are none.
struct PngSnap {
  std::string png;
  std::string error;  // empty when png holds the file
};

// Whether this program was built with zlib, which reading the font and writing PNG need.
bool png_snaps_available();

// Reads a PSF1 8 x 16 font (gzip-compressed or not). On failure the result is false and `error`
// says why, naming the package that brings the font when the file is missing.
bool read_pc_font(const std::string& path, PcFont& font, std::string& error);

// The picture as a PNG file: 720 x 400, 8-bit indices into the adapter's palette.
std::string png_file(const Picture& picture);

// The whole picture snap: the font read from kConsoleFontPath, the screen painted, the PNG made.
PngSnap snap_png(const Screen& screen, BlinkPhase phase = BlinkPhase::Shown);

// Whether a snap's path asks for a picture (it ends in ".png", any case).
bool is_png_path(const std::string& path);

}  // namespace pc
