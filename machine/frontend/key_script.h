// The key script of --keys: what to type into the PC after start-up, and when.
//
// The syntax is the manual's: pc::manual::kKeyScriptSyntax and the rules under it
// (user_manual.h), from which --help and README.md's table are made. Plain characters beyond
// ASCII are the other code page 437 glyphs, typed with scan code 0 as Alt + numeric pad gives
// them.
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
// The host's own actions: {pause}, {step N}, {resume}, {trace FILE} (processor_park.h).
struct HostAction {
  enum class What { Pause, Step, Resume, Trace } what = What::Pause;
  std::uint32_t ticks = 0;  // Step
  std::string path;         // Trace
  friend bool operator==(const HostAction&, const HostAction&) = default;
};
inline constexpr std::uint32_t kMaxStepTicks = 1'000'000;
using KeyAction = std::variant<TypeKeyAction, WaitAction, UntilAction, SnapAction, HostAction>;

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
