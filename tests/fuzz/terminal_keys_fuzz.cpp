// Fuzz target: the terminal's key decoding. The input is what a terminal sends: the terminal
// library reads it (tmux-256color's terminfo, keypad mode, the Home and End aliases of
// define_terminal_key_aliases) and every key it reports goes through the tables that turn
// terminal keys and characters into BIOS key codes. The tables must give only keys the BIOS can
// hold, with the properties their contracts state; the same tables serve the key script's names.
#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/frontend/cp437.h"
#include "machine/frontend/keys.h"
#include "machine/frontend/terminal_keys.h"

namespace {

int to_terminal = -1;  // the write end of the pipe the terminal library reads

void check_char_key(char32_t c) {
  if (const auto key = pc::key_for_char(c)) {
    if (key->scan == 0 && key->ch == 0) std::abort();
    if (c >= 0x20 && c <= 0x7E && (key->ch != c || key->scan == 0)) std::abort();
    if (c >= 0x80 && (key->scan != 0 || key->ch < 0x80 || pc::kCp437[key->ch] != c)) std::abort();
  } else if (c >= 0x20 && c <= 0x7E) {
    std::abort();  // every printable ASCII character can be typed
  }
  if (const auto alt = pc::alt_key_for_char(c)) {
    if (alt->ch != 0 || alt->scan == 0) std::abort();
  }
}

void check_terminal_code(int code) {
  if (const auto key = pc::key_for_terminal_code(code)) {
    if (key->scan == 0) std::abort();
    if (key->ch != 0 && key->ch != 0x08 && key->ch != 0x0D) std::abort();
  }
}

// Key names are matched without regard to ASCII case.
void check_name(const std::uint8_t* data, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size < 12 ? size : 12);
  const auto key = pc::key_for_name(name);
  for (char& ch : name) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  const auto upper = pc::key_for_name(name);
  if (key.has_value() != upper.has_value() || (key && !(*key == *upper))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  to_terminal = fds[1];
  FILE* input = fdopen(fds[0], "r");
  FILE* output = std::fopen("/dev/null", "w");
  SCREEN* screen = newterm("tmux-256color", output, input);
  if (screen == nullptr) screen = newterm("xterm", output, input);
  if (screen == nullptr) std::abort();
  set_term(screen);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(0);
  pc::define_terminal_key_aliases();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  check_name(data, size);
  if (size > 0 && write(to_terminal, data, size) != static_cast<ssize_t>(size)) return 0;
  wint_t c = 0;
  for (int misses = 0; misses < 2;) {
    const int got = wget_wch(stdscr, &c);
    if (got == ERR) {
      ++misses;
      continue;
    }
    if (got == KEY_CODE_YES) {
      check_terminal_code(static_cast<int>(c));
    } else {
      check_char_key(static_cast<char32_t>(c));
    }
  }
  return 0;
}
