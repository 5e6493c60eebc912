// Fuzz target: the line editor (GetString) with any field size, starting text, filter, place on
// the screen and keys. The text lives in a heap buffer of exactly size + 2 bytes (or the starting
// text's length + 1 when that is longer), so that the address sanitizer stops at the first byte
// written past it. The keys come from the input through a keyboard service of the fuzzer's own on
// vector 16h; once they run out it hands out Enter, which ends every edit.
//
// Input: size, starting length, filter kind, filter length, row, column, attribute, then the
// filter's bytes (kind 3), the starting text, and two bytes (scan code, character) per key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/bios/bios.h"
#include "machine/chips/cpu.h"
#include "machine/chips/vectors.h"
#include "machine/host/diagnostics.h"
#include "machine/machine.h"
#include "machine/runtime/conio.h"
#include "toolkit/tools.h"

namespace {

constexpr std::uint16_t kEnterKey = 0x1C0D;

const std::uint8_t* keys = nullptr;
std::size_t key_count = 0;
std::size_t next_key = 0;

std::uint16_t key_at(std::size_t i) {
  if (i >= key_count) return kEnterKey;
  return static_cast<std::uint16_t>(keys[2 * i] << 8 | keys[2 * i + 1]);
}

// int 16h: 00h takes the next key, 01h shows it (zero flag clear: there always is one), 02h
// reports no shift key held.
void fuzz_keyboard(pc::RegisterFrame& regs) {
  switch (regs.ax >> 8) {
    case 0x00:
    case 0x10:
      regs.ax = key_at(next_key++);
      break;
    case 0x01:
    case 0x11:
      regs.ax = key_at(next_key);
      regs.flags = static_cast<std::uint16_t>(regs.flags & ~pc::kZeroFlag);
      break;
    default:
      regs.ax = 0;
      break;
  }
}

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint8_t byte() { return at < size ? data[at++] : 0; }
};

constexpr const char* kFilters[] = {"", " 123456789", "abcdefghijklmnopqrstuvwxyz"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pc::set_diagnostics_quiet(true);
  pc::boot();
  pc::setvect(pc::kVectorKeyboardBios, fuzz_keyboard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const int field = in.byte() % 255;  // the longest text allowed: 0 to 254
  const std::size_t start_length = std::min<std::size_t>(in.byte() % (field + 9), 254);
  const int filter_kind = in.byte() % 4;
  const std::size_t filter_length = in.byte() % 24;
  const auto row = static_cast<std::int16_t>(1 + in.byte() % 25);
  const auto col = static_cast<std::int16_t>(1 + in.byte() % 80);
  const auto attr = static_cast<std::int16_t>(in.byte());

  std::unique_ptr<char[]> filter;
  if (filter_kind == 3) {
    filter = std::make_unique<char[]>(filter_length + 1);
    for (std::size_t i = 0; i < filter_length; ++i) filter[i] = static_cast<char>(in.byte() | 1);
    filter[filter_length] = '\0';
  } else {
    const char* fixed = kFilters[filter_kind];
    filter = std::make_unique<char[]>(std::strlen(fixed) + 1);
    std::strcpy(filter.get(), fixed);
  }

  const std::size_t buffer_size = std::max<std::size_t>(static_cast<std::size_t>(field) + 2, start_length + 1);
  std::unique_ptr<char[]> text(new char[buffer_size]);  // exactly sized: no slack to hide in
  for (std::size_t i = 0; i < start_length; ++i) {
    const std::uint8_t b = in.byte();
    text[i] = static_cast<char>(b == 0 ? ' ' : b);
  }
  text[start_length] = '\0';

  keys = data + in.at;
  key_count = (size - std::min(size, in.at)) / 2;
  next_key = 0;
  pc::window(1, 1, 80, 25);

  const std::int16_t result = GetString(row, col, attr, text.get(), filter.get(), static_cast<std::int16_t>(field));

  if (result != 0 && result != 13 && result != 0x148 && result != 0x150) std::abort();
  const void* end = std::memchr(text.get(), '\0', buffer_size);
  if (end == nullptr) std::abort();  // the text lost its terminator
  const std::size_t length = std::strlen(text.get());
  if (length > std::max<std::size_t>(static_cast<std::size_t>(field), start_length)) std::abort();
  if (result == 0 && length != 0) std::abort();  // Esc empties the text
  return 0;
}
