// A small program for the terminal tests of the front end: it shows the BIOS code of the last
// key, sets the cursor's shape on request and leaves a mark when its exit handler runs.
//   Usage: KEY_ECHO_MARK=FILE frontend_key_echo [ARG...]
//   keys: 0 / 1 / 2 cursor off / solid / normal, c crash (SIGSEGV), d a machine diagnostic,
//   e pc::exit(5), f a fatal stop of the machine, q or Q quit
//   (status 0). At the end it writes its arguments and the number of keys it read to standard
//   output.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "machine/frontend/runner.h"
#include "machine/pc.h"

namespace {

const char* mark_file = nullptr;

void leave_mark() {
  if (mark_file == nullptr) return;
  if (std::FILE* file = std::fopen(mark_file, "w")) {
    std::fputs("exit handler ran\n", file);
    std::fclose(file);
  }
}

int key_echo(int argc, char** argv) {
  mark_file = std::getenv("KEY_ECHO_MARK");
  pc::atexit(leave_mark);
  pc::textattr(0x1E);
  pc::clrscr();
  pc::gotoxy(1, 1);
  pc::cputs("READY \xC9\xCD\xBB \x01");
  for (int keys = 1;; ++keys) {
    const int key = pc::bioskey(0);
    pc::gotoxy(1, 2);
    pc::cprintf("last key: %04Xh ", static_cast<unsigned>(key));
    switch (key & 0xFF) {
      case '0': pc::_setcursortype(pc::NOCURSOR); break;
      case '1': pc::_setcursortype(pc::SOLIDCURSOR); break;
      case '2': pc::_setcursortype(pc::NORMALCURSOR); break;
      case 'c': std::raise(SIGSEGV); break;
      case 'd': pc::diagnostic("a diagnostic while the screen is shown"); break;
      case 'f': pc::fatal("a fatal stop");
      case 'e': pc::exit(5);
      case 'q':
      case 'Q':
        for (int i = 1; i < argc; ++i) pc::printf("arg %s\n", argv[i]);
        pc::printf("keys %d\n", keys);
        return 0;
      default: break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return pc::run_program(argc, argv, key_echo); }
