// The host's own keys, which the PC never sees: one prefix, Ctrl-] (as tmux has Ctrl-B), then a
// letter. Digits typed between them count for a step.
//
//   Ctrl-] p        pause the processor, or resume it
//   Ctrl-] s        step one tick while paused; Ctrl-] 1 0 s steps ten
//   Ctrl-] t        write the scheduling trace now (the first time without --trace or
//                   --timeline: start recording it)
//   Ctrl-] v        show or hide the task panel
//   Ctrl-] h or ?   the list of host keys (any key closes it)
//   Ctrl-] q        quit the host at once (through the program's exit handlers)
//   Ctrl-] Ctrl-]   type Ctrl-] into the PC
// Any other key after the prefix cancels it and is not typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct HostAction;

inline constexpr char32_t kHostPrefix = 0x1D;  // Ctrl-]
inline constexpr const char* kHostPrefixName = "Ctrl-]";

enum class HostCommand {
  None,
  PassPrefix,
  PauseOrResume,
  Step,
  WriteTrace,
  TogglePanel,
  Help,
  Quit
};

struct HostKeyResult {
  bool taken = false;  // the key belongs to the host (not typed into the PC)
  HostCommand command = HostCommand::None;
  std::uint32_t count = 1;  // for Step
};

class HostKeys {
 public:
  // A character from the terminal (0 for a key without one, such as an arrow).
  HostKeyResult feed(char32_t c);
  bool pending() const { return prefixed_; }  // the prefix has been typed, the letter not yet

 private:
  bool prefixed_ = false;
  std::uint32_t count_ = 0;
};

// The help overlay's lines, and the status bar's short reminder ("Ctrl-] h: host keys").
std::vector<std::string> host_key_help();
std::string host_key_hint();

// The key script's host actions, as the host keys do them: {pause} returns once the processor
// is parked, {step N} once it has run N ticks and is parked again; "" or what went wrong.
std::string run_host_action(const HostAction& action);

}  // namespace pc
