// Cursor control. The hardware cursor is drawn over scan lines of the character cell; its shape
// word holds the first line in the high byte and the last in the low byte, and bit 5 of the
// first line (2000h) hides it. The shapes for the line editor's two modes depend on the adapter:
// the monochrome card's cells are 14 lines high, the colour card's 8.
//
// CursorOn and CursorOff go through the console library's cursor types; the other operations
// work on shape words through the video BIOS (int 10h functions 01h and 03h).
#include "toolkit/tools.h"
#include "machine/pc.h"

std::uint16_t ShortCursor = 0;
std::uint16_t TallCursor = 0;
std::uint16_t NoCursor = 0;
std::uint16_t OldCursor = 0;

namespace {

constexpr int kMonochromeText = 7;  // 80 x 25 monochrome text mode

}  // namespace

void SetCursor(std::uint16_t shape) {
  pc::REGS regs{};
  regs.x.cx = shape;  // CH first line, CL last line
  regs.h.ah = 0x01;   // set cursor type
  pc::int86(0x10, &regs, &regs);
}

std::uint16_t GetCursor() {
  pc::REGS regs{};
  regs.h.ah = 0x03;  // read cursor position and type
  regs.h.bh = 0;     // display page 0
  pc::int86(0x10, &regs, &regs);
  return regs.x.cx;
}

void ChangeCursor(std::int16_t insmode) { SetCursor(insmode != 0 ? TallCursor : ShortCursor); }

void InitCursor() {
  pc::text_info info{};
  pc::gettextinfo(&info);
  OldCursor = GetCursor();
  if (info.currmode == kMonochromeText) {
    ShortCursor = 0x0A0C;  // lines 10-12
    TallCursor = 0x090C;   // lines 9-12
  } else {
    ShortCursor = 0x0607;  // lines 6-7
    TallCursor = 0x0507;   // lines 5-7
  }
  NoCursor = 0x2000;
}

void CursorOn() { pc::_setcursortype(pc::NORMALCURSOR); }

void CursorOff() { pc::_setcursortype(pc::NOCURSOR); }
