// The terminal's keys as BIOS key codes: the terminal library's KEY_* codes for cursor, editing
// and function keys, and the escape sequences some terminals send for Home and End that their
// terminfo entry does not name (tmux with TERM=xterm-256color sends ESC [ 1 ~ and ESC [ 4 ~).
#define NCURSES_NOMACROS
#include <curses.h>

#include <array>

#include "machine/frontend/keys.h"
#include "machine/frontend/terminal_keys.h"

namespace pc {
namespace {

struct TerminalKey {
  int code;
  Key key;
};

constexpr std::array<TerminalKey, 17> kEditingKeys = {{
    {KEY_HOME, {0x47, 0}},  {KEY_END, {0x4F, 0}},   {KEY_IC, {0x52, 0}},
    {KEY_DC, {0x53, 0}},    {KEY_PPAGE, {0x49, 0}}, {KEY_NPAGE, {0x51, 0}},
    {KEY_UP, {0x48, 0}},    {KEY_DOWN, {0x50, 0}},  {KEY_LEFT, {0x4B, 0}},
    {KEY_RIGHT, {0x4D, 0}}, {KEY_B2, {0x4C, 0}},    {KEY_A1, {0x47, 0}},
    {KEY_A3, {0x49, 0}},    {KEY_C1, {0x4F, 0}},    {KEY_C3, {0x51, 0}},
    {KEY_BACKSPACE, {0x0E, 0x08}},                  {KEY_ENTER, {0x1C, 0x0D}},
}};

// F1-F12 alone, with Shift, with Ctrl (the terminal library numbers them F1-F12, F13-F24 and
// F25-F36). F11 and F12 have scan codes outside the original ten-key block.
constexpr std::array<std::uint8_t, 12> kFunctionScan = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40,
                                                        0x41, 0x42, 0x43, 0x44, 0x85, 0x86};
constexpr std::array<std::uint8_t, 12> kShiftFunctionScan = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
                                                             0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88};
constexpr std::array<std::uint8_t, 12> kCtrlFunctionScan = {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63,
                                                            0x64, 0x65, 0x66, 0x67, 0x89, 0x8A};

// Escape sequences for keys that a terminfo entry may leave undefined.
struct Alias {
  const char* sequence;
  int code;
};
constexpr std::array<Alias, 8> kAliases = {{
    {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME}, {"\033[H", KEY_HOME}, {"\033OH", KEY_HOME},
    {"\033[4~", KEY_END},  {"\033[8~", KEY_END},  {"\033[F", KEY_END},  {"\033OF", KEY_END},
}};

}  // namespace

std::optional<Key> key_for_terminal_code(int code) {
  for (const TerminalKey& entry : kEditingKeys) {
    if (entry.code == code) return entry.key;
  }
  if (code == KEY_BTAB) return Key{0x0F, 0};  // Shift-Tab
  const int f = code - KEY_F(1);
  if (f >= 0 && f < 12) return Key{kFunctionScan[static_cast<std::size_t>(f)], 0};
  if (f >= 12 && f < 24) return Key{kShiftFunctionScan[static_cast<std::size_t>(f - 12)], 0};
  if (f >= 24 && f < 36) return Key{kCtrlFunctionScan[static_cast<std::size_t>(f - 24)], 0};
  return std::nullopt;
}

void define_terminal_key_aliases() {
  for (const Alias& alias : kAliases) {
    if (key_defined(alias.sequence) == 0) define_key(alias.sequence, alias.code);
  }
}

}  // namespace pc
