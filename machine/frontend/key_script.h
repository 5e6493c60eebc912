// The key script of --keys: what to type into the PC after start-up, and when.
//
//   plain characters   typed as they are (ASCII with its US scan code; the control characters
//                      01h-1Fh as their Ctrl combination, Ctrl-C 2E03h among them, CR as Enter,
//                      LF as Ctrl-Enter, Tab, Esc and Backspace as those keys; other code page
//                      437 glyphs with scan code 0, as Alt + numeric pad gives them)
//   {{  }}             a literal { and }
//   {Enter} {Esc} {Backspace} {Tab} {Space} {Up} {Down} {Left} {Right} {Home} {End} {Ins}
//   {Del} {PgUp} {PgDn} {F1} ... {F12}
//                      those keys with their BIOS scan codes (names in any case)
//   {wait MS}          pause MS milliseconds (0 to 3600000)
//   {until TEXT}       wait until TEXT is on the screen, within one row (10 s, then an error)
//   {snap PATH}        write the screen to the host file PATH
// One space separates a command from its argument; the rest up to the closing } is the
// argument, spaces included. Inside TEXT and PATH, }} stands for } and {{ for {.
//
// The whole script is parsed before the program starts; a fault is reported with its position,
// counted in characters from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "machine/chips/keyboard.h"

namespace pc {

struct TypeKeyAction {
  Key key;
  friend bool operator==(const TypeKeyAction&, const TypeKeyAction&) = default;
};
struct WaitAction {
  std::uint32_t ms = 0;
  friend bool operator==(const WaitAction&, const WaitAction&) = default;
};
struct UntilAction {
  std::string text;  // UTF-8
  friend bool operator==(const UntilAction&, const UntilAction&) = default;
};
struct SnapAction {
  std::string path;
  friend bool operator==(const SnapAction&, const SnapAction&) = default;
};
using KeyAction = std::variant<TypeKeyAction, WaitAction, UntilAction, SnapAction>;

inline constexpr std::uint32_t kMaxWaitMs = 3'600'000;

struct KeyScriptError {
  std::string what;
  std::size_t position = 0;  // 1-based character offset
  // "<what> at position N"
  std::string message() const;
};

struct ParsedKeyScript {
  std::vector<KeyAction> actions;
  std::optional<KeyScriptError> error;
};

ParsedKeyScript parse_key_script(std::string_view script);

}  // namespace pc
