// Keyboard input through the keyboard BIOS (int 16h) and the BIOS type-ahead buffer, and the
// one-line editor.
//
// A key that produces a character is its character code (1-255); one that produces none
// (cursor, function and editing keys) is 100h plus its BIOS scan code.
//
// The editor edits the caller's text in place at a fixed place of the screen, with insert and
// overwrite modes, a set of accepted characters and a length limit, and leaves on Enter, Up or
// Down (which keep the text) or Esc (which empties it).
#include "toolkit/tools.h"
#include "toolkit/tools_private.h"

#include <cstring>

namespace {

using tools::t_info;

// The BIOS keyboard buffer's head and tail words in the BIOS data area (segment 0040h); the
// buffer is empty when they are equal.
// Host: offsets read and written with peek/poke instead of far pointers to the words.
constexpr std::uint16_t KeyBuffHead = pc::kBdaKbdHead;  // 0040:001Ah
constexpr std::uint16_t KeyBuffTail = pc::kBdaKbdTail;  // 0040:001Ch

// Key codes the editor acts on.
enum : std::int16_t {
  kBackspace = 8,
  kEnter = 13,
  kEsc = 27,
  kHome = 0x147,
  kUp = 0x148,
  kLeft = 0x14B,
  kRight = 0x14D,
  kEnd = 0x14F,
  kDown = 0x150,
  kIns = 0x152,
  kDel = 0x153,
};

// One editing session: the caller's text and where the cursor is in it.
struct Editor {
  char* s;
  const char* filter;
  int size;
  int len;
  int pos = 0;
  bool insert = true;  // insert mode always starts on
};

bool is_upper(int key) { return key >= 'A' && key <= 'Z'; }

// A typed character is taken when its code is a character (32-255) that the filter holds, or any
// such character when the filter is empty, and the text is at most size long.
bool accepts(const Editor& e, int key) {
  if (key < 32 || key > 255 || e.len > e.size) return false;
  return e.filter[0] == '\0' || std::strchr(e.filter, key) != nullptr;
}

void insert_char(Editor& e, char ch) {
  if (e.insert) {
    // Moves the terminator one place beyond size in a full text: the buffer holds size + 2.
    std::memmove(e.s + e.pos + 1, e.s + e.pos, static_cast<std::size_t>(e.len - e.pos + 1));
    ++e.len;
  }
  if (e.pos >= e.len) ++e.len;  // typing at the end lengthens the text
  if (e.len > e.size) e.len = e.size;
  if (e.pos < e.size) e.s[e.pos++] = ch;
}

void backspace(Editor& e) {
  if (e.pos == 0) return;
  std::memmove(e.s + e.pos - 1, e.s + e.pos, static_cast<std::size_t>(e.len - e.pos + 1));
  --e.pos;
  --e.len;
}

void delete_char(Editor& e) {
  if (e.pos >= e.len) return;
  std::memmove(e.s + e.pos, e.s + e.pos + 1, static_cast<std::size_t>(e.len - e.pos));
  --e.len;
}

void toggle_insert(Editor& e) {
  e.insert = !e.insert;
  // The normal cursor marks insert mode, the solid block overwrite mode.
  pc::_setcursortype(e.insert ? pc::NORMALCURSOR : pc::SOLIDCURSOR);
}

// Acts on one key; returns the exit code once the key ends the edit (Esc gives 0), else -1.
int act(Editor& e, int key) {
  switch (key) {
    case kHome: e.pos = 0; break;
    case kEnd: e.pos = e.len; break;
    case kIns: toggle_insert(e); break;
    case kLeft: if (e.pos > 0) --e.pos; break;
    case kRight: if (e.pos < e.len) ++e.pos; break;
    case kBackspace: backspace(e); break;
    case kDel: delete_char(e); break;
    case kEnter: case kUp: case kDown: return key;
    case kEsc: e.len = 0; return 0;
    default:
      if (accepts(e, key)) insert_char(e, static_cast<char>(key));
      break;
  }
  return -1;
}

}  // namespace

std::int16_t GetKey() {
  const int key = pc::bioskey(0);  // scan code in the high byte, character in the low byte
  const int ch = key & 0xFF;
  return static_cast<std::int16_t>(ch != 0 ? ch : 0x100 + ((key >> 8) & 0xFF));
}

std::int16_t keyhit() {
  pc::REGS regs{};
  regs.h.ah = 0x01;  // check for a key
  pc::int86(0x16, &regs, &regs);
  if ((regs.x.flags & pc::kZeroFlag) != 0) return 0;
  regs = {};
  regs.h.ah = 0x00;  // take it out; the key itself is dropped
  pc::int86(0x16, &regs, &regs);
  return 1;
}

void ClearBiosBuff() {
  // One plain read and one plain write with interrupts left enabled: a key stored between the
  // two stays in the buffer.
  pc::poke(pc::kBiosDataSegment, KeyBuffHead, pc::peek(pc::kBiosDataSegment, KeyBuffTail));
}

std::int16_t GetString(std::int16_t row, std::int16_t col, std::int16_t attr, char* s,
                       const char* filter, std::int16_t size) {
  Editor e{s, filter, size, static_cast<int>(std::strlen(s))};
  CursorOn();
  tools::refresh_text_info();
  // The inverted attribute becomes current, though the field itself is always drawn in attr.
  pc::textattr(InvertColor(attr));
  int result = -1;
  while (result < 0) {
    // One space after the text wipes the character left over at the old end after a deletion.
    WriteXY(col, row, attr, static_cast<std::int16_t>(e.len + 1), "%s", e.s);
    pc::gotoxy(col + e.pos, row);
    int key = GetKey();
    if (is_upper(key)) key += 'a' - 'A';
    result = act(e, key);
    e.s[e.len] = '\0';
  }
  // On the direct-video path the last redraw refreshed the record while the inverted attribute
  // was current, so the inverted attribute stays in force; on the library path the record still
  // holds the attribute of step one, which is thereby restored.
  pc::textattr(t_info.attribute);
  CursorOff();
  return static_cast<std::int16_t>(result);
}
