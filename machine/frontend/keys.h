// The PC keyboard's key codes as the BIOS hands them out: a scan code (the key's position on
// the US keyboard) and a character (0 for keys without one). The tables here turn the host's
// notion of a key (a typed character, a key name of the key script, a terminal key) into the
// pair that the keyboard controller would have produced.
#pragma once

#include <optional>
#include <string_view>

#include "machine/chips/keyboard.h"

namespace pc {

// Ctrl-Break as the keyboard sends it: the Scroll Lock / Break key's scan code and no
// character. The BIOS keyboard interrupt stores 0000h and issues int 1Bh for it.
inline constexpr Key kCtrlBreakKey{0x46, 0x00};

// A typed character: printable ASCII with its US scan code (shifted characters share the scan
// code of their key), the control characters 01h-1Fh as the Ctrl combination that gives them
// (Ctrl with a letter, Ctrl-\ ] 6 and -; Enter, Tab, Esc and Backspace as those keys), and the other code page 437 glyphs with scan code 0, as the PC's
// Alt + numeric-pad entry gives them. Nothing for a character the PC cannot type.
std::optional<Key> key_for_char(char32_t c);

// Alt with a letter or digit: the key's scan code and no character (Alt-A is 1E00h).
std::optional<Key> alt_key_for_char(char32_t c);

// A key name of the key script, ASCII case ignored: Enter, Esc, Backspace, Tab, Up, Down, Left,
// Right, Home, End, Ins, Del, PgUp, PgDn, F1 to F12.
std::optional<Key> key_for_name(std::string_view name);

// A key code of the terminal library (its KEY_* values: cursor, editing and function keys,
// Shift and Ctrl function keys, Shift-Tab, keypad Enter). Defined beside the terminal front end.
std::optional<Key> key_for_terminal_code(int code);

}  // namespace pc
