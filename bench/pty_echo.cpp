// The pty road's own floor for the key benchmark: a program that does nothing but answer keys
// on its terminal, one thread blocked in read(). It draws what the benchmark waits for (the
// status bar's "ticks/s" at the start; for an 'x', a frame of the size of the console's
// "Unrecognized command." dialog ending in the dialog's closing corner; for any other key a small
// frame) and ends at 'q' or when its terminal goes. A key's answer costs the host the same pty
// hops as the console's (the key through the pty's kernel worker, this program, the answer
// through the worker again, the reader) and nothing else: no processor thread, no publish.
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

void write_all(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main() {
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  constexpr std::size_t kDialogBytes = 1340;  // one frame of the console's dialog
  const std::string tail = "Unrecognized command.\u255D";
  const std::string dialog = std::string(kDialogBytes - tail.size(), ' ') + tail;
  const std::string closed(206, ' ');  // the console's frame that takes the dialog away
  write_all("\033[26;1H ticks/s");
  for (char key = 0;;) {
    if (read(STDIN_FILENO, &key, 1) != 1 || key == 'q') return 0;
    write_all(key == 'x' ? dialog : closed);
  }
}
