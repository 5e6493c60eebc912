// The console I/O and DOS interface library, written from how the program uses it.
//
// Coordinates of window() and of gettext() / puttext() are absolute (columns 1-80, rows 1-25);
// gotoxy() and wherex() / wherey() are relative to the current window. Output writes straight into
// video memory at the cursor in the current attribute; cursor moves and scrolling go through
// int 10h, so the kernel's video guard sees them.
#pragma once

#include <cstdint>

#include "machine/chips/cpu.h"
#include "machine/chips/vectors.h"  // getvect and setvect belong to this library too

namespace pc {

struct text_info {
  std::uint8_t winleft, wintop, winright, winbottom;  // current window, absolute, edges inclusive
  std::uint8_t attribute;                             // attribute of output and clearing
  std::uint8_t normattr;                              // attribute at start-up
  std::uint8_t currmode;                              // video mode; 7 is monochrome text
  std::uint8_t screenheight, screenwidth;
  std::uint8_t curx, cury;                            // cursor, relative to the window, from 1
};

struct WORDREGS {
  std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
struct SREGS {
  std::uint16_t es, cs, ss, ds;
};

// Cursor types of _setcursortype.
inline constexpr int NOCURSOR = 0, SOLIDCURSOR = 1, NORMALCURSOR = 2;

void gettextinfo(text_info* r);
void window(int left, int top, int right, int bottom);
void textattr(int attribute);
void textcolor(int color);
void textbackground(int color);
void gotoxy(int x, int y);
int wherex();
int wherey();
int putch(int c);
int cputs(const char* s);
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void clrscr();
void clreol();
int gettext(int left, int top, int right, int bottom, void* destin);
int puttext(int left, int top, int right, int bottom, const void* source);
void _setcursortype(int cur_t);
int kbhit();
int getch();
int bioskey(int cmd);

// BIOS and DOS calls. The carry flag comes back in cflag, the whole flags word in flags
// (bit 6 is the zero flag). The x variants also pass and return the segment registers.
int int86(int intno, const REGS* inregs, REGS* outregs);
int int86x(int intno, const REGS* inregs, REGS* outregs, SREGS* segregs);
int intdos(const REGS* inregs, REGS* outregs);
int intdosx(const REGS* inregs, REGS* outregs, SREGS* segregs);
// The segment registers as they are now; ES as the last software interrupt left it.
void segread(SREGS* segregs);

}  // namespace pc
