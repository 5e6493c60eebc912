// The video BIOS, int 10h, for the colour adapter in its 80 x 25 text mode (mode 3). Functions:
//   01h set cursor shape   CH start line (bit 5 hides the cursor), CL end line
//   02h set cursor         DH row, DL column, BH page
//   03h read cursor        BH page -> DH row, DL column, CH start line, CL end line
//   06h / 07h scroll up / down   AL lines (0 clears), BH fill attribute, CH,CL top left row and
//                          column, DH,DL bottom right (0-based, inclusive)
//   08h read character     BH page -> AL character, AH attribute at the cursor
//   09h write character    AL character, BL attribute, CX count, at the cursor; the cursor stays
//   0Ah write character    as 09h, keeping the attributes that are there
//   0Eh teletype           AL character; BEL, BS, CR and LF act as controls; the cursor advances,
//                          and at the last row the screen scrolls up, the new row taking the
//                          attribute of the cell under the cursor
//   0Fh video mode         AL mode (0040:0049), AH columns, BH active page
// The BIOS keeps the cursor of each of the eight pages at 0040:0050 (column low, row high) and
// the shape at 0040:0060 (end line low, start line high), and tells the adapter about changes.
// It runs with interrupts masked throughout. An unknown function has no effect.
#include "machine/bios/bios.h"
#include "machine/bios/bios_private.h"
#include "machine/chips/memory.h"
#include "machine/chips/registers.h"
#include "machine/chips/video.h"

namespace pc {

namespace {

constexpr std::uint8_t kTextMode = 3;
constexpr std::uint8_t kBlank = ' ';
constexpr std::uint8_t kNormalAttribute = 0x07;  // light grey on black
constexpr std::uint8_t kNormalStartLine = 6, kNormalEndLine = 7;
constexpr std::uint16_t kBdaActivePage = 0x0062;
constexpr int kPages = 8;

constexpr std::uint8_t kBell = 0x07, kBackspace = 0x08, kLineFeed = 0x0A, kCarriageReturn = 0x0D;

struct Position {
  int column, row;
};

struct Window {
  int top, left, bottom, right;
};

// Host: only page 0 is shown and only page 0 has text memory of its own; the cursor of every page
// is kept, but reading and writing characters always work on page 0.
std::uint8_t* cell(int column, int row) {
  return text_memory() + (row * kScreenColumns + column) * 2;
}

Position cursor_of(int page) {
  const std::uint16_t word =
      peek(kBiosDataSegment, static_cast<std::uint16_t>(kBdaCursorPos + 2 * page));
  return {low_byte(word), high_byte(word)};
}

void move_cursor(int page, Position to) {
  poke(kBiosDataSegment, static_cast<std::uint16_t>(kBdaCursorPos + 2 * page),
       make_word(static_cast<std::uint8_t>(to.row), static_cast<std::uint8_t>(to.column)));
  if (page == peekb(kBiosDataSegment, kBdaActivePage)) {
    set_cursor_position(static_cast<std::uint8_t>(to.column), static_cast<std::uint8_t>(to.row));
  }
}

void fill_row(Window w, int row, std::uint8_t attribute) {
  for (int column = w.left; column <= w.right; ++column) {
    std::uint8_t* c = cell(column, row);
    c[0] = kBlank;
    c[1] = attribute;
  }
}

void copy_row(Window w, int from, int to) {
  const int bytes = (w.right - w.left + 1) * 2;
  std::uint8_t* source = cell(w.left, from);
  std::uint8_t* target = cell(w.left, to);
  for (int i = 0; i < bytes; ++i) target[i] = source[i];
}

// Scrolls the window by `lines` rows (0, or at least its height, clears it). The rows that come
// in are blank in `attribute`.
void scroll(Window w, int lines, bool up, std::uint8_t attribute) {
  if (w.right >= kScreenColumns) w.right = kScreenColumns - 1;
  if (w.bottom >= kScreenRows) w.bottom = kScreenRows - 1;
  if (w.top > w.bottom || w.left > w.right) return;
  const int height = w.bottom - w.top + 1;
  if (lines == 0 || lines > height) lines = height;
  if (up) {
    for (int row = w.top; row + lines <= w.bottom; ++row) copy_row(w, row + lines, row);
    for (int row = w.bottom - lines + 1; row <= w.bottom; ++row) fill_row(w, row, attribute);
  } else {
    for (int row = w.bottom; row - lines >= w.top; --row) copy_row(w, row - lines, row);
    for (int row = w.top; row < w.top + lines; ++row) fill_row(w, row, attribute);
  }
}

Window window_of(const RegisterFrame& regs) {
  return {high_byte(regs.cx), low_byte(regs.cx), high_byte(regs.dx), low_byte(regs.dx)};
}

int page_of(const RegisterFrame& regs) { return high_byte(regs.bx) % kPages; }

bool on_screen(Position p) {
  return p.column >= 0 && p.column < kScreenColumns && p.row >= 0 && p.row < kScreenRows;
}

// 09h and 0Ah: CX copies from the cursor onwards, row after row, up to the end of the screen.
void write_repeated(const RegisterFrame& regs, bool with_attribute) {
  const Position at = cursor_of(0);
  if (!on_screen(at)) return;
  int index = at.row * kScreenColumns + at.column;
  for (unsigned n = regs.cx; n > 0 && index < kScreenColumns * kScreenRows; --n, ++index) {
    std::uint8_t* c = text_memory() + index * 2;
    c[0] = low_byte(regs.ax);
    if (with_attribute) c[1] = low_byte(regs.bx);
  }
}

void line_feed(Position& p) {
  if (p.row < kScreenRows - 1) {
    ++p.row;
    return;
  }
  const std::uint8_t attribute = cell(p.column, p.row)[1];
  scroll({0, 0, kScreenRows - 1, kScreenColumns - 1}, 1, true, attribute);
}

void teletype(std::uint8_t ch) {
  // A cursor parked below the screen (a common way to hide it) writes on the last row.
  Position p = cursor_of(0);
  if (p.column >= kScreenColumns) p.column = kScreenColumns - 1;
  if (p.row >= kScreenRows) p.row = kScreenRows - 1;
  switch (ch) {
    case kBell:
      break;  // Host: the speaker is not modelled.
    case kBackspace:
      if (p.column > 0) --p.column;
      break;
    case kCarriageReturn:
      p.column = 0;
      break;
    case kLineFeed:
      line_feed(p);
      break;
    default:
      cell(p.column, p.row)[0] = ch;
      if (++p.column == kScreenColumns) {
        p.column = 0;
        line_feed(p);
      }
      break;
  }
  move_cursor(0, p);
}

}  // namespace

void bios::reset_video_state() {
  pokeb(kBiosDataSegment, kBdaVideoMode, kTextMode);
  poke(kBiosDataSegment, kBdaScreenColumns, kScreenColumns);
  pokeb(kBiosDataSegment, kBdaActivePage, 0);
  for (int page = 0; page < kPages; ++page) move_cursor(page, {0, 0});
  poke(kBiosDataSegment, kBdaCursorShape, make_word(kNormalStartLine, kNormalEndLine));
  set_cursor_shape(kNormalStartLine, kNormalEndLine);
  scroll({0, 0, kScreenRows - 1, kScreenColumns - 1}, 0, true, kNormalAttribute);
}

void bios_video_service(RegisterFrame& regs) {
  switch (high_byte(regs.ax)) {
    case 0x01:
      poke(kBiosDataSegment, kBdaCursorShape, regs.cx);
      set_cursor_shape(high_byte(regs.cx), low_byte(regs.cx));
      break;
    case 0x02:
      move_cursor(page_of(regs), {low_byte(regs.dx), high_byte(regs.dx)});
      break;
    case 0x03: {
      const Position p = cursor_of(page_of(regs));
      regs.dx = make_word(static_cast<std::uint8_t>(p.row), static_cast<std::uint8_t>(p.column));
      regs.cx = peek(kBiosDataSegment, kBdaCursorShape);
      break;
    }
    case 0x06:
    case 0x07:
      scroll(window_of(regs), low_byte(regs.ax), high_byte(regs.ax) == 0x06, high_byte(regs.bx));
      break;
    case 0x08: {
      const Position p = cursor_of(0);
      if (on_screen(p)) regs.ax = make_word(cell(p.column, p.row)[1], cell(p.column, p.row)[0]);
      break;
    }
    case 0x09:
    case 0x0A:
      write_repeated(regs, high_byte(regs.ax) == 0x09);
      break;
    case 0x0E:
      teletype(low_byte(regs.ax));
      break;
    case 0x0F:
      regs.ax = make_word(static_cast<std::uint8_t>(peek(kBiosDataSegment, kBdaScreenColumns)),
                          peekb(kBiosDataSegment, kBdaVideoMode));
      set_high_byte(regs.bx, peekb(kBiosDataSegment, kBdaActivePage));
      break;
    default:
      report_unmodelled_function(kVectorVideo, high_byte(regs.ax));
      break;
  }
}

}  // namespace pc
