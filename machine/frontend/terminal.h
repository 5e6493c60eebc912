// The terminal front end: one host thread that owns the terminal through ncursesw. It draws the
// PC's 80 x 25 text screen from the published snapshots (changed cells only; 16 colours, blink,
// code page 437 glyphs; the hardware cursor with its position and shape), turns the terminal's
// keys into BIOS key codes for the keyboard controller, shows a host status bar in a spare row
// under the screen, and reads the front end's signals (Ctrl-C, SIGTERM, SIGHUP, resize, Ctrl-Z).
#pragma once

#include <optional>
#include <string>
#include <thread>

namespace pc {

class TerminalFrontEnd {
 public:
  // Starts the terminal library on the front end's thread; the reason when it cannot.
  std::optional<std::string> start();
  // Asks the thread to end, which restores the terminal, and joins it.
  void stop();

 private:
  std::thread thread_;
  int wake_fd_ = -1;
};

}  // namespace pc
