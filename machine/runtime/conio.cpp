// The console I/O library: text windows, attributes, output at the cursor, screen save and
// restore, the cursor type, the keyboard, and the BIOS and DOS call interface.
//
// The library keeps one text window (absolute, edges inclusive) and the attribute used for output
// and clearing; the cursor is the BIOS's (int 10h 02h / 03h). Output goes straight into video
// memory at the cursor, and the window scrolls through int 10h 06h, so that the kernel's video
// guard sees every cursor move and scroll. The state is process-wide: tasks that write at the same
// time share it, and their output may interleave.
#include "machine/runtime/conio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "machine/bios/bios.h"
#include "machine/chips/memory.h"
#include "machine/chips/registers.h"
#include "machine/chips/video.h"
#include "machine/dos/dos.h"
#include "machine/runtime/crt.h"
#include "machine/runtime/internal.h"

namespace pc {

namespace {

constexpr std::uint8_t kTextMode = 3;
constexpr std::uint8_t kNormalAttribute = 0x07;  // the BIOS clears the screen in it at start

struct Console {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;  // absolute, from 1
  std::uint8_t attribute = kNormalAttribute;
  std::uint8_t normattr = kNormalAttribute;
  int pending_scan = -1;  // getch: the scan code still to give after an extended key's 0
};

Console console;

std::uint16_t last_es = kDataSegment;  // ES as the last software interrupt left it (segread)

// The cursor, absolute and from 1.
struct Position {
  int x, y;
};

RegisterFrame bios_frame(std::uint8_t ah) {
  RegisterFrame regs{};
  regs.ax = make_word(ah, 0);
  regs.ds = regs.es = kDataSegment;
  return regs;
}

Position read_cursor() {
  RegisterFrame regs = bios_frame(0x03);
  interrupt(kVectorVideo, regs);
  return {low_byte(regs.dx) + 1, high_byte(regs.dx) + 1};
}

void set_cursor(Position p) {
  RegisterFrame regs = bios_frame(0x02);
  regs.dx = make_word(static_cast<std::uint8_t>(p.y - 1), static_cast<std::uint8_t>(p.x - 1));
  interrupt(kVectorVideo, regs);
}

void scroll_up(int left, int top, int right, int bottom, std::uint8_t lines) {
  RegisterFrame regs = bios_frame(0x06);
  set_low_byte(regs.ax, lines);
  regs.bx = make_word(console.attribute, 0);
  regs.cx = make_word(static_cast<std::uint8_t>(top - 1), static_cast<std::uint8_t>(left - 1));
  regs.dx = make_word(static_cast<std::uint8_t>(bottom - 1), static_cast<std::uint8_t>(right - 1));
  interrupt(kVectorVideo, regs);
}

int key_service(std::uint8_t ah, bool* no_key = nullptr) {
  RegisterFrame regs = bios_frame(ah);
  interrupt(kVectorKeyboardBios, regs);
  if (no_key != nullptr) *no_key = (regs.flags & kZeroFlag) != 0;
  return regs.ax;
}

bool fits_screen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= kScreenColumns && bottom <= kScreenRows &&
         left <= right && top <= bottom;
}

std::uint8_t* cell(Position p) {
  return text_memory() + ((p.y - 1) * kScreenColumns + (p.x - 1)) * 2;
}

// Writes text at the cursor as the library's output does: ordinary characters are stored with the
// current attribute and advance the cursor, which wraps at the window's right edge; at the bottom
// the window scrolls up. CR, LF, BS and BEL act as controls. The cursor is set once at the end.
void write_text(const char* text, std::size_t length) {
  Position p = read_cursor();
  // A cursor outside the window (another task moved it) is brought back inside.
  p.x = p.x < console.left ? console.left : (p.x > console.right ? console.right : p.x);
  p.y = p.y < console.top ? console.top : (p.y > console.bottom ? console.bottom : p.y);
  auto next_line = [&] {
    if (p.y < console.bottom) {
      ++p.y;
    } else {
      scroll_up(console.left, console.top, console.right, console.bottom, 1);
    }
  };
  for (std::size_t i = 0; i < length; ++i) {
    const auto ch = static_cast<std::uint8_t>(text[i]);
    switch (ch) {
      case '\a':
        break;  // Host: no speaker
      case '\b':
        if (p.x > console.left) --p.x;
        break;
      case '\r':
        p.x = console.left;
        break;
      case '\n':
        next_line();
        break;
      default:
        cell(p)[0] = ch;
        cell(p)[1] = console.attribute;
        if (++p.x > console.right) {
          p.x = console.left;
          next_line();
        }
        break;
    }
  }
  set_cursor(p);
}

void to_frame(const REGS* in, RegisterFrame& regs) {
  regs.ax = in->x.ax;
  regs.bx = in->x.bx;
  regs.cx = in->x.cx;
  regs.dx = in->x.dx;
  regs.si = in->x.si;
  regs.di = in->x.di;
}

void from_frame(const RegisterFrame& regs, REGS* out) {
  out->x.ax = regs.ax;
  out->x.bx = regs.bx;
  out->x.cx = regs.cx;
  out->x.dx = regs.dx;
  out->x.si = regs.si;
  out->x.di = regs.di;
  out->x.flags = regs.flags;
  out->x.cflag = regs.flags & kCarryFlag;
}

}  // namespace

void gettextinfo(text_info* r) {
  const Position p = read_cursor();
  r->winleft = static_cast<std::uint8_t>(console.left);
  r->wintop = static_cast<std::uint8_t>(console.top);
  r->winright = static_cast<std::uint8_t>(console.right);
  r->winbottom = static_cast<std::uint8_t>(console.bottom);
  r->attribute = console.attribute;
  r->normattr = console.normattr;
  r->currmode = peekb(kBiosDataSegment, kBdaVideoMode);
  r->screenheight = kScreenRows;
  r->screenwidth = kScreenColumns;
  r->curx = static_cast<std::uint8_t>(p.x - console.left + 1);
  r->cury = static_cast<std::uint8_t>(p.y - console.top + 1);
}

void window(int left, int top, int right, int bottom) {
  if (!fits_screen(left, top, right, bottom)) return;
  console.left = left;
  console.top = top;
  console.right = right;
  console.bottom = bottom;
  set_cursor({left, top});
}

void textattr(int attribute) { console.attribute = static_cast<std::uint8_t>(attribute); }

// Colours 0-15, plus 128 for blinking.
void textcolor(int color) {
  console.attribute = static_cast<std::uint8_t>((console.attribute & 0x70) | (color & 0x8F));
}

void textbackground(int color) {
  console.attribute = static_cast<std::uint8_t>((console.attribute & 0x8F) | ((color & 0x07) << 4));
}

void gotoxy(int x, int y) {
  const int column = console.left + x - 1, row = console.top + y - 1;
  if (x < 1 || y < 1 || column > console.right || row > console.bottom) return;
  set_cursor({column, row});
}

int wherex() { return read_cursor().x - console.left + 1; }
int wherey() { return read_cursor().y - console.top + 1; }

int putch(int c) {
  const char ch = static_cast<char>(c);
  write_text(&ch, 1);
  return static_cast<std::uint8_t>(c);
}

int cputs(const char* s) {
  const std::size_t length = std::strlen(s);
  write_text(s, length);
  return length == 0 ? 0 : static_cast<std::uint8_t>(s[length - 1]);
}

// Formats into a buffer of ours (the host library takes no lock for that); longer text gets a
// block from the heap.
int cprintf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  if (static_cast<std::size_t>(length) < sizeof text) {
    write_text(text, static_cast<std::size_t>(length));
  } else if (auto* block = static_cast<char*>(pc::malloc(static_cast<std::size_t>(length) + 1))) {
    std::vsnprintf(block, static_cast<std::size_t>(length) + 1, format, again);
    write_text(block, static_cast<std::size_t>(length));
    pc::free(block);
  } else {
    write_text(text, sizeof text - 1);
  }
  va_end(again);
  return length;
}

void clrscr() {
  scroll_up(console.left, console.top, console.right, console.bottom, 0);
  set_cursor({console.left, console.top});
}

void clreol() {
  const Position p = read_cursor();
  if (p.x < console.left || p.x > console.right || p.y < console.top || p.y > console.bottom)
    return;
  scroll_up(p.x, p.y, console.right, p.y, 0);
}

int gettext(int left, int top, int right, int bottom, void* destin) {
  if (!fits_screen(left, top, right, bottom)) return 0;
  auto* out = static_cast<std::uint8_t*>(destin);
  const auto row_bytes = static_cast<std::size_t>(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, out += row_bytes)
    std::memcpy(out, cell({left, y}), row_bytes);
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* source) {
  if (!fits_screen(left, top, right, bottom)) return 0;
  const auto* in = static_cast<const std::uint8_t*>(source);
  const auto row_bytes = static_cast<std::size_t>(right - left + 1) * 2;
  for (int y = top; y <= bottom; ++y, in += row_bytes) std::memcpy(cell({left, y}), in, row_bytes);
  return 1;
}

void _setcursortype(int cur_t) {
  static constexpr std::uint16_t kShapes[] = {0x2000, 0x0007, 0x0607};  // none, block, underline
  if (cur_t < NOCURSOR || cur_t > NORMALCURSOR) return;
  RegisterFrame regs = bios_frame(0x01);
  regs.cx = kShapes[cur_t];
  interrupt(kVectorVideo, regs);
}

// With no key waiting the processor halts until the next interrupt, so a loop that polls kbhit
// costs no host CPU. With interrupts masked nothing could wake it, so it does not halt then.
int kbhit() {
  if (console.pending_scan >= 0) return 1;
  bool no_key = true;
  key_service(0x01, &no_key);
  if (!no_key) return 1;
  if (interrupts_enabled()) halt();
  return 0;
}

int getch() {
  if (console.pending_scan >= 0) {
    const int scan = console.pending_scan;
    console.pending_scan = -1;
    return scan;
  }
  const int key = key_service(0x00);
  const int ch = key & 0xFF;
  if (ch == 0) console.pending_scan = key >> 8;
  return ch;
}

int bioskey(int cmd) {
  switch (cmd) {
    case 0:
      return key_service(0x00);
    case 1: {
      bool no_key = true;
      const int key = key_service(0x01, &no_key);
      if (no_key) return 0;
      return key == 0 ? -1 : key;  // Ctrl-Break's word 0000h waits: -1
    }
    case 2:
      return key_service(0x02) & 0xFF;
    default:
      return 0;
  }
}

int int86(int intno, const REGS* inregs, REGS* outregs) {
  SREGS segregs{kDataSegment, kCodeSegment, kDataSegment, kDataSegment};
  return int86x(intno, inregs, outregs, &segregs);
}

int int86x(int intno, const REGS* inregs, REGS* outregs, SREGS* segregs) {
  RegisterFrame regs{};
  to_frame(inregs, regs);
  regs.ds = segregs->ds;
  regs.es = segregs->es;
  interrupt(static_cast<std::uint8_t>(intno), regs);
  from_frame(regs, outregs);
  segregs->ds = regs.ds;
  segregs->es = regs.es;
  last_es = regs.es;
  return regs.ax;
}

int intdos(const REGS* inregs, REGS* outregs) { return int86(kVectorDos, inregs, outregs); }

int intdosx(const REGS* inregs, REGS* outregs, SREGS* segregs) {
  return int86x(kVectorDos, inregs, outregs, segregs);
}

void segread(SREGS* segregs) {
  segregs->es = last_es;
  segregs->cs = kCodeSegment;
  segregs->ss = kDataSegment;
  segregs->ds = kDataSegment;
}

namespace internal {

// At boot the library starts as a program that has just started: the whole screen as its window,
// the normal attribute, no extended key half given.
void reset_conio() {
  console = Console{};
  last_es = kDataSegment;
}

}  // namespace internal

}  // namespace pc
