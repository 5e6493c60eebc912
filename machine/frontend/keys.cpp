// The key tables of the host: characters and key names to BIOS (scan code, character) pairs.
#include "machine/frontend/keys.h"

#include <array>
#include <cstdint>

#include "machine/frontend/cp437.h"

namespace pc {
namespace {

// Scan codes of the US keyboard for the printable ASCII range 20h-7Eh (shifted characters
// carry the scan code of the key they are on).
constexpr std::array<std::uint8_t, 0x5F> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

constexpr Key kEnter{0x1C, 0x0D}, kEsc{0x01, 0x1B}, kBackspace{0x0E, 0x08}, kTab{0x0F, 0x09};

struct NamedKey {
  std::string_view name;
  Key key;
};

constexpr std::array<NamedKey, 27> kNamedKeys = {{
    {"Enter", kEnter},          {"Esc", kEsc},
    {"Backspace", kBackspace},  {"Tab", kTab},
    {"Up", {0x48, 0}},          {"Down", {0x50, 0}},
    {"Left", {0x4B, 0}},        {"Right", {0x4D, 0}},
    {"Home", {0x47, 0}},        {"End", {0x4F, 0}},
    {"Ins", {0x52, 0}},         {"Del", {0x53, 0}},
    {"PgUp", {0x49, 0}},        {"PgDn", {0x51, 0}},
    {"F1", {0x3B, 0}},          {"F2", {0x3C, 0}},
    {"F3", {0x3D, 0}},          {"F4", {0x3E, 0}},
    {"F5", {0x3F, 0}},          {"F6", {0x40, 0}},
    {"F7", {0x41, 0}},          {"F8", {0x42, 0}},
    {"F9", {0x43, 0}},          {"F10", {0x44, 0}},
    {"F11", {0x85, 0}},         {"F12", {0x86, 0}},
    {"Space", {0x39, 0x20}},
}};

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The code page 437 byte that shows c, outside the ASCII range.
std::optional<std::uint8_t> cp437_byte(char32_t c) {
  for (std::size_t b = 1; b < kCp437.size(); ++b) {
    if ((b < 0x20 || b >= 0x7F) && kCp437[b] == c) return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Key> key_for_char(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return Key{kAsciiScan[c - 0x20], static_cast<std::uint8_t>(c)};
  switch (c) {
    case 0x0D: return kEnter;
    case 0x0A: return Key{0x1C, 0x0A};  // Ctrl-Enter
    case 0x09: return kTab;
    case 0x1B: return kEsc;
    case 0x08:
    case 0x7F: return kBackspace;  // terminals send either for the Backspace key
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) {  // Ctrl-A to Ctrl-Z: the letter's scan code, the control code
    return Key{kAsciiScan['a' + (c - 1) - 0x20], static_cast<std::uint8_t>(c)};
  }
  switch (c) {  // the rest of the control codes, as Ctrl with the key that has them
    case 0x1C: return Key{0x2B, 0x1C};  // Ctrl-\ (the key also has |)
    case 0x1D: return Key{0x1B, 0x1D};  // Ctrl-]
    case 0x1E: return Key{0x07, 0x1E};  // Ctrl-6 (Ctrl-^)
    case 0x1F: return Key{0x0C, 0x1F};  // Ctrl-- (Ctrl-_)
    default: break;
  }
  if (c >= 0x80) {
    if (auto byte = cp437_byte(c)) return Key{0x00, *byte};
  }
  return std::nullopt;
}

std::optional<Key> alt_key_for_char(char32_t c) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (letter) return Key{kAsciiScan[c - 0x20], 0};
  // Alt with a digit of the top row has scan codes of its own: 78h (1) to 81h (0).
  if (c >= '1' && c <= '9') return Key{static_cast<std::uint8_t>(0x78 + (c - '1')), 0};
  if (c == '0') return Key{0x81, 0};
  return std::nullopt;
}

std::optional<Key> key_for_name(std::string_view name) {
  for (const NamedKey& named : kNamedKeys) {
    if (equal_ignoring_case(named.name, name)) return named.key;
  }
  return std::nullopt;
}

}  // namespace pc
