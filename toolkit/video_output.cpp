// Direct video output: one character or one text with an explicit attribute at a position
// relative to the console library's current window, stored straight into colour text memory
// (B800:0000, 160 bytes a row) so that no BIOS call is needed, or, with DirectVideo 0, written
// through the console library. On top: a fixed-width formatted field and a prompt writer.
//
// Tasks preempted by the timer call Putc and Cputs, so both keep nothing between calls and read
// the window afresh every time.
#include "toolkit/tools.h"
#include "toolkit/tools_private.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

std::int16_t DirectVideo = 1;

namespace tools {

pc::text_info t_info{};

void refresh_text_info() { pc::gettextinfo(&t_info); }

std::uint8_t* VideoPtr() { return pc::MK_FP(pc::kVideoSegment, 0); }

}  // namespace tools

namespace {

using tools::t_info;

// Byte offset of window-relative column x, row y in video memory, or -1 when the cell lies
// outside the window. Right of and below the window nothing is stored; left of and above it
// neither, so no position ever addresses a cell outside the window or outside video memory.
int cell_offset(std::int16_t x, std::int16_t y) {
  if (x < 1 || y < 1) return -1;
  const int xx = t_info.winleft + x - 1;
  const int yy = t_info.wintop + y - 1;
  if (xx > t_info.winright || yy > t_info.winbottom) return -1;
  if (xx > tools::kScreenColumns || yy > tools::kScreenRows) return -1;
  return (yy - 1) * tools::kRowBytes + (xx - 1) * 2;
}

void console_output_at(std::uint8_t attr, std::int16_t x, std::int16_t y) {
  pc::textattr(attr);
  pc::gotoxy(x, y);
}

}  // namespace

void Putc(char ch, std::uint8_t attr, std::int16_t x, std::int16_t y) {
  if (DirectVideo == 0) {
    console_output_at(attr, x, y);
    pc::putch(static_cast<unsigned char>(ch));
    return;
  }
  tools::refresh_text_info();
  const int offset = cell_offset(x, y);
  if (offset < 0) return;
  // Every byte is a glyph here: a line feed shows as the symbol of code 10.
  std::uint8_t* cell = tools::VideoPtr() + offset;
  cell[0] = static_cast<std::uint8_t>(ch);
  cell[1] = attr;
}

void Cputs(const char* ch, std::uint8_t attr, std::int16_t x, std::int16_t y) {
  if (DirectVideo == 0) {
    console_output_at(attr, x, y);
    pc::cputs(ch);
    return;
  }
  tools::refresh_text_info();
  const int offset = cell_offset(x, y);
  if (offset < 0) return;
  // Room up to the window's right edge; the rest of the text is cut off, never wrapped.
  const int xx = t_info.winleft + x - 1;
  const int room = std::min<int>(t_info.winright, tools::kScreenColumns) - xx + 1;
  std::uint8_t* cell = tools::VideoPtr() + offset;
  for (int n = 0; n < room && ch[n] != '\0'; ++n, cell += 2) {
    cell[0] = static_cast<std::uint8_t>(ch[n]);
    cell[1] = attr;
  }
}

void WriteXY(std::int16_t col, std::int16_t row, std::int16_t color, std::int16_t width,
             const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // The field covers exactly `width` cells: longer text is cut, shorter text padded with
  // spaces, so a shorter new value erases the tail of a longer old one. Widths are kept within
  // the buffer: below 0 counts as 0, above 255 as 255.
  const std::size_t field = static_cast<std::size_t>(std::clamp<int>(width, 0, 255));
  buffer[field] = '\0';
  const std::size_t len = std::strlen(buffer);
  std::memset(buffer + len, ' ', field - len);
  Cputs(buffer, static_cast<std::uint8_t>(color & 0xFF), col, row);
}

void WritePrompt(std::int16_t row, std::int16_t col, const char* prompt) {
  pc::gotoxy(col, row);
  pc::cputs(prompt);
}

std::int16_t GetScreenMode() {
  pc::REGS regs{};
  regs.h.ah = 0x0F;  // read video mode
  pc::int86(0x10, &regs, &regs);
  return regs.h.al;
}
