// The string helpers: finding a character, padding a text out to a field with spaces, trimming
// blanks or chosen characters from either end. They work on NUL-terminated code page 437 texts.
//
// Three conventions must be kept apart: instr counts positions from 1, strpos from 0; rightpad and
// leftpad take the size of the buffer (terminator included) while BlankString takes the number of
// characters; ltrim and rtrim return a new heap text, the others change their input in place.
//
// Host: the heap is the C runtime's of the machine (pc::malloc, pc::free), which no task switch
// can enter halfway.
#include "toolkit/tools.h"

#include <cstdint>
#include <cstring>

#include "machine/pc.h"

namespace {

// A character compares as a signed 8-bit value widened to 16 bits, so the character 200 is
// matched by -56, the value a signed character argument has.
bool same_char(char text_char, std::int16_t c) {
  return static_cast<std::int16_t>(static_cast<signed char>(text_char)) == c;
}

// Index of the first c in the text, or -1. Positions are 16-bit, so the search stops where
// they end rather than answer a wrapped position.
long find_char(const char* instring, std::int16_t c, long last_index) {
  const std::size_t len = std::strlen(instring);
  for (std::size_t i = 0; i < len && static_cast<long>(i) <= last_index; ++i) {
    if (same_char(instring[i], c)) return static_cast<long>(i);
  }
  return -1;
}

bool in_set(const char* set, char ch) { return ch != '\0' && std::strchr(set, ch) != nullptr; }

// The white space of rtrim: space, tab, line feed, vertical tab, form feed, carriage return.
// Characters from 128 up are never white space.
bool is_white(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

void fill_blanks(char* text, std::size_t count) {
  std::memset(text, ' ', count);
  text[count] = '\0';
}

}  // namespace

std::int16_t instr(const char* instring, std::int16_t c) {
  const long index = find_char(instring, c, INT16_MAX - 1);
  return static_cast<std::int16_t>(index + 1);
}

std::int16_t strpos(const char* instring, std::int16_t c) {
  const long index = find_char(instring, c, INT16_MAX);
  return static_cast<std::int16_t>(index < 0 ? 0 : index);
}

char* rightpad(char* instring, std::int16_t fieldlength) {
  const std::size_t len = std::strlen(instring);
  if (fieldlength > 0 && len < static_cast<std::size_t>(fieldlength)) {
    const std::size_t last = static_cast<std::size_t>(fieldlength) - 1;
    std::memset(instring + len, ' ', last - len);
    instring[last] = '\0';
  }
  return instring;
}

char* leftpad(char* str, std::int16_t fldlen) {
  const std::size_t len = std::strlen(str);
  if (fldlen > 0 && len < static_cast<std::size_t>(fldlen)) {
    const std::size_t last = static_cast<std::size_t>(fldlen) - 1;
    const std::size_t p = last - len;
    std::memmove(str + p, str, len);
    std::memset(str, ' ', p);
    str[last] = '\0';
  }
  return str;
}

char* ltrim(const char* instring) {
  const std::size_t len = std::strlen(instring);
  char* block = static_cast<char*>(pc::malloc(len + 2));
  if (block == nullptr) return const_cast<char*>(instring);  // untrimmed, not the caller's to free
  fill_blanks(block, len);
  std::size_t first = 0;
  while (first < len && instring[first] == ' ') ++first;
  std::memcpy(block, instring + first, len - first);
  block[len - first] = '\0';
  return block;
}

char* rtrim(const char* instring) {
  const std::size_t len = std::strlen(instring);
  char* block = static_cast<char*>(pc::malloc(len + 2));
  if (block == nullptr) return const_cast<char*>(instring);  // untrimmed, not the caller's to free
  fill_blanks(block, len);
  std::size_t kept = len;  // characters up to and including the last one that is not white space
  while (kept > 0 && is_white(instring[kept - 1])) --kept;
  std::memcpy(block, instring, kept);
  block[kept] = '\0';
  return block;
}

char* LeftTrim(char* instring, const char* filter) {
  const std::size_t len = std::strlen(instring);
  std::size_t k = 0;
  while (k < len && in_set(filter, instring[k])) ++k;
  // A text made only of set characters (or an empty one) is left as it is.
  if (k < len) {
    std::memmove(instring, instring + k, len - k);
    instring[len - k] = '\0';
  }
  return instring;
}

char* RightTrim(char* instring, const char* filterout) {
  std::size_t len = std::strlen(instring);
  while (len > 0 && in_set(filterout, instring[len - 1])) instring[--len] = '\0';
  return instring;
}

void BlankString(char* String, std::int16_t Len) {
  if (Len < 0) return;  // no buffer of Len + 1 bytes to write into
  fill_blanks(String, static_cast<std::size_t>(Len));
}
