// The terminal front end's own key set-up (the translation itself is in keys.h).
#pragma once

namespace pc {

// Teach the terminal library the Home and End sequences its terminfo entry lacks. Call after
// the terminal library has started, on its thread.
void define_terminal_key_aliases();

}  // namespace pc
