// Frames, boxes and tables drawn with code page 437 line characters through Putc and Cputs:
// a frame in one of four styles with an optional drop shadow, a grid of equal cells with tees and
// crosses where its lines meet, a finished box (frame, cleared interior, centred title), and the
// inversion of an attribute byte.
//
// Each horizontal line is one text of at most 79 characters (an 80-byte buffer with its
// terminator) written with one Cputs; sides and shadows go cell by cell with Putc.
#include "toolkit/tools.h"
#include "toolkit/tools_private.h"

#include <algorithm>
#include <cstring>

namespace {

using tools::t_info;

constexpr int kLineBuffer = 80;    // a frame line and its terminator
constexpr int kShadowBuffer = 160; // character and attribute pairs of one shadow strip

// The characters of one frame style. lmc..mmc (tees and cross) exist only for types 1 and 2.
struct FrameChars {
  char hc, vc, ltc, rtc, lbc, rbc;
  char right_vc;  // the right side: vc, or the right half block for the solid frame
  char lmc, rmc, tmc, bmc, mmc;
};

// Type 3 draws its sides with half blocks on the outer half of their cells: the left half block
// DDh on the left side, the right half block DEh on the right.
constexpr FrameChars kFrames[] = {
    {' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0, 0},                        // 0 blank
    {'\xC4', '\xB3', '\xDA', '\xBF', '\xC0', '\xD9', '\xB3',                   // 1 single
     '\xC3', '\xB4', '\xC2', '\xC1', '\xC5'},
    {'\xCD', '\xBA', '\xC9', '\xBB', '\xC8', '\xBC', '\xBA',                   // 2 double
     '\xCC', '\xB9', '\xCB', '\xCA', '\xCE'},
    {'\xDB', '\xDD', '\xDB', '\xDB', '\xDB', '\xDB', '\xDE', 0, 0, 0, 0, 0},  // 3 solid
};

// A line text of `count` characters: first, fill..., last.
void build_line(char* line, int count, char first, char fill, char last) {
  std::memset(line, fill, static_cast<std::size_t>(count));
  line[0] = first;
  line[count - 1] = last;
  line[count] = '\0';
}

// Reads an absolute strip of cells and writes each character back in the shadow attribute.
// A strip that falls off the screen (gettext fails) draws nothing.
void darken_row(int left, int right, int row) {
  std::uint8_t cells[kShadowBuffer];
  const int count = right - left + 1;
  if (count < 1 || count * 2 > kShadowBuffer) return;
  if (pc::gettext(left, row, right, row, cells) == 0) return;
  for (int i = 0; i < count; ++i) {
    Putc(static_cast<char>(cells[2 * i]), tools::kShadowAttr, static_cast<std::int16_t>(left + i),
         static_cast<std::int16_t>(row));
  }
}

void darken_column(int column, int top, int bottom) {
  std::uint8_t cells[kShadowBuffer];
  const int count = bottom - top + 1;
  if (count < 1 || count * 2 > kShadowBuffer) return;
  if (pc::gettext(column, top, column, bottom, cells) == 0) return;
  for (int i = 0; i < count; ++i) {
    Putc(static_cast<char>(cells[2 * i]), tools::kShadowAttr, static_cast<std::int16_t>(column),
         static_cast<std::int16_t>(top + i));
  }
}

// The shadow keeps the characters on the screen and only darkens them: the row below the frame
// from x1 + 1 and the column right of it from y1 + 1, clipped at column 80 and row 25. The strips
// are read back in absolute coordinates, so they match the frame only in the full-screen window.
void draw_shadow(int y1, int x1, int y2, int x2) {
  const int right = std::min(x2 + 1, tools::kScreenColumns);
  const int bottom = std::min(y2 + 1, tools::kScreenRows);
  darken_row(x1 + 1, right, bottom);
  darken_column(x2 + 1, y1 + 1, bottom);  // no strip when x2 is 80: column 81 is off the screen
}

// Rows beyond this are below any window, and rows below 1 above it, so the drawing loops skip
// them (they would store nothing anyway).
constexpr int kLastVisibleRow = tools::kScreenRows;

}  // namespace

void BoxDraw(std::int16_t y1, std::int16_t x1, std::int16_t y2, std::int16_t x2,
             std::int16_t frame, std::uint8_t shadow) {
  tools::refresh_text_info();
  const std::uint8_t attr = t_info.attribute;
  // Reversed corners and lines that do not fit the line buffer draw nothing.
  if (frame < 0 || frame > 3 || x1 >= x2 || x2 - x1 > kLineBuffer - 2 || y1 >= y2) return;
  const FrameChars& f = kFrames[frame];
  const int count = x2 - x1 + 1;
  char line[kLineBuffer];

  build_line(line, count, f.ltc, f.hc, f.rtc);
  Cputs(line, attr, x1, y1);
  const int last_side_row = std::min<int>(y2 - 1, kLastVisibleRow);
  for (int r = std::max(y1 + 1, 1); r <= last_side_row; ++r) {
    Putc(f.vc, attr, x1, static_cast<std::int16_t>(r));
    Putc(f.right_vc, attr, x2, static_cast<std::int16_t>(r));
  }
  build_line(line, count, f.lbc, f.hc, f.rbc);
  Cputs(line, attr, x1, y2);

  if (shadow != 0) draw_shadow(y1, x1, y2, x2);
  // The record still holds the attribute of entry on either output path (the direct path
  // refreshes it without changing the attribute, the library path changes the attribute without
  // refreshing it), so this leaves the attribute as it was found.
  pc::textattr(t_info.attribute);
}

void DrawTable(std::int16_t x1, std::int16_t y1, std::int16_t nhoriz, std::int16_t nvert,
               std::int16_t width, std::int16_t height, std::int16_t frame) {
  tools::refresh_text_info();
  const std::uint8_t attr = t_info.attribute;
  if (frame != 1 && frame != 2) return;
  // A grid wider than the line buffer, or without cells, draws nothing.
  if (nhoriz < 1 || nvert < 1 || width < 1 || height < 1 || nhoriz * width > kLineBuffer - 2)
    return;
  const FrameChars& f = kFrames[frame];
  const int count = nhoriz * width + 1;  // gridwidth + 2
  const int bottom_row = y1 + nvert * height;
  char top[kLineBuffer], middle[kLineBuffer], bottom[kLineBuffer];

  build_line(top, count, f.ltc, f.hc, f.rtc);
  build_line(middle, count, f.lmc, f.hc, f.rmc);
  build_line(bottom, count, f.lbc, f.hc, f.rbc);
  for (int k = 1; k < nhoriz; ++k) {
    top[k * width] = f.tmc;
    middle[k * width] = f.mmc;
    bottom[k * width] = f.bmc;
  }

  Cputs(top, attr, x1, y1);
  const int last_side_row = std::min(bottom_row - 1, kLastVisibleRow);
  for (int k = 0; k <= nhoriz; ++k) {
    for (int r = std::max(y1 + 1, 1); r <= last_side_row; ++r) {
      Putc(f.vc, attr, static_cast<std::int16_t>(x1 + k * width), static_cast<std::int16_t>(r));
    }
  }
  // The middle lines overwrite the vertical lines on their rows with tees and crosses.
  for (int j = 1; j < nvert && y1 + j * height <= kLastVisibleRow; ++j) {
    Cputs(middle, attr, x1, static_cast<std::int16_t>(y1 + j * height));
  }
  if (bottom_row <= kLastVisibleRow) Cputs(bottom, attr, x1, static_cast<std::int16_t>(bottom_row));
  pc::textattr(t_info.attribute);
}

void PaintBox(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
              std::int16_t box, std::uint8_t shade, std::uint8_t attr, const char* title) {
  tools::refresh_text_info();
  // A box without interior, or with reversed or too wide corners, is not drawn at all.
  if (x2 - x1 < 2 || y2 - y1 < 2 || x2 - x1 > kLineBuffer - 2) return;
  const int screen_width = t_info.screenwidth;
  const int screen_height = t_info.screenheight;
  pc::textattr(attr);
  // Centred in unsigned 16-bit arithmetic: a title longer than x1 + x2 characters lands far
  // right of the screen and shows nothing; one of length x1 + x2 or x1 + x2 - 1 gives column 0,
  // which means no title.
  std::uint16_t title_col = 0;
  if (title != nullptr) {
    title_col = static_cast<std::uint16_t>(
        static_cast<std::uint16_t>(x1 + x2 - static_cast<int>(std::strlen(title))) / 2);
  }

  pc::window(1, 1, screen_width, screen_height);
  BoxDraw(y1, x1, y2, x2, box, shade);
  // Clear the interior, clipped to the screen: the library ignores a window that does not fit,
  // and clearing the full screen instead would wipe what the box was drawn over.
  const int left = std::max(x1 + 1, 1), top = std::max(y1 + 1, 1);
  const int right = std::min(x2 - 1, screen_width), bottom = std::min(y2 - 1, screen_height);
  if (left <= right && top <= bottom) {
    pc::window(left, top, right, bottom);
    pc::clrscr();
    pc::window(1, 1, screen_width, screen_height);
  }
  if (title_col != 0) Cputs(title, attr, static_cast<std::int16_t>(title_col), y1);
  // BoxDraw refreshed the record while attr was current, so this sets attr again.
  pc::textattr(t_info.attribute);
}

std::int16_t InvertColor(std::int16_t attr) {
  const int blink = attr & 0x80;
  const int bg = (attr & 0x70) >> 4;
  const int fg = attr & 0x07;  // the intensity bit is dropped: a background is never bright
  return static_cast<std::int16_t>(fg * 16 + bg + blink);
}
