// Formatted output to standard output. The text is formatted into a buffer of ours with the host
// library (which takes no lock for that) and written through handle 1, so it goes through int 21h
// and the kernel's DOS guard like every other write.
#include <cstdarg>
#include <cstdio>

#include "machine/runtime/crt.h"

namespace pc {

int printf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return length;
  const unsigned count = length < static_cast<int>(sizeof text) ? static_cast<unsigned>(length)
                                                                 : unsigned{sizeof text - 1};
  // Standard output is a text-mode stream: write() stores each line feed as CR LF.
  const int written = write(1, text, count);
  return written < 0 ? -1 : length;
}

}  // namespace pc
