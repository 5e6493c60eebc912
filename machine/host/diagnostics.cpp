// Diagnostics: one line on standard error for each misuse of the model, counted, the last one
// kept for tests. Everything here may run inside a signal handler, so the line is built in a
// fixed buffer and written with one write(2).
#include "machine/host/diagnostics.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace pc {

namespace {

constexpr std::size_t kLineBytes = 256;
constexpr char kPrefix[] = "pc: ";
constexpr std::size_t kPrefixBytes = sizeof kPrefix - 1;

std::atomic<std::uint64_t> count{0};
std::atomic<bool> quiet{false};
char last_line[kLineBytes] = "";
void (*fatal_hook)() = nullptr;

// Copies text after `used` bytes of line, keeping room for "\n" and the terminator.
std::size_t append(char* line, std::size_t used, const char* text, std::size_t room) {
  while (*text != '\0' && used < room) line[used++] = *text++;
  return used;
}

void write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void diagnostic(const char* text) {
  // The caller may give the text with or without the "pc: " prefix; the line has it once.
  char line[kLineBytes];
  std::size_t used = 0;
  if (std::strncmp(text, kPrefix, kPrefixBytes) != 0)
    used = append(line, 0, kPrefix, kLineBytes - 2);
  used = append(line, used, text, kLineBytes - 2);
  line[used] = '\0';
  std::memcpy(last_line, line, used + 1);
  count.fetch_add(1, std::memory_order_relaxed);
  if (!quiet.load(std::memory_order_relaxed)) {
    line[used] = '\n';
    write_all(line, used + 1);
  }
}

std::uint64_t diagnostic_count() { return count.load(std::memory_order_relaxed); }

std::string last_diagnostic() { return last_line; }

void set_diagnostics_quiet(bool value) { quiet.store(value, std::memory_order_relaxed); }

void fatal(const char* text) {
  if (fatal_hook != nullptr) fatal_hook();
  char line[kLineBytes];
  std::size_t used = append(line, 0, "clocktst: ", kLineBytes - 2);
  used = append(line, used, text, kLineBytes - 2);
  line[used++] = '\n';
  write_all(line, used);
  _exit(70);
}

void set_fatal_hook(void (*hook)()) { fatal_hook = hook; }

}  // namespace pc
