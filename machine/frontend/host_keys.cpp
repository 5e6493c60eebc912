// The host's own keys behind the prefix.
#include "machine/frontend/host_keys.h"

#include "machine/frontend/key_script.h"
#include "machine/frontend/trace_output.h"
#include "machine/chips/pit.h"
#include "machine/chips/processor_park.h"

namespace pc {

// Turns characters from the terminal into host commands, and carries out a script's host actions
// on the processor. The feed method keeps its state between calls: outside a sequence it takes
// nothing but the prefix, and after the prefix it gathers digits until another character ends the
// sequence. It only reports the command and leaves acting on it to the caller. The function for
// host actions does not use that state; it acts at once and, for a step, blocks until the
// processor has parked again or a time limit has passed.
HostKeyResult HostKeys::feed(char32_t c) {
  if (!prefixed_) {
    if (c != kHostPrefix) return {};
    prefixed_ = true;
    count_ = 0;
    return {true, HostCommand::None, 1};
  }
  if (c >= '0' && c <= '9') {
    // The limit is tested before the digit is added, so 99999 can still grow to 999999; from there
    // further digits are taken but ignored, and the count cannot overflow.
    if (count_ < 100'000) count_ = count_ * 10 + static_cast<std::uint32_t>(c - '0');
    return {true, HostCommand::None, 1};
  }
  // Cleared before the command is chosen, so an unlisted key also ends the sequence, and it is
  // still reported as taken.
  prefixed_ = false;
  // No digits and a typed 0 look the same here, and both step one tick.
  const std::uint32_t count = count_ == 0 ? 1 : count_;
  switch (c) {
    case kHostPrefix: return {true, HostCommand::PassPrefix, 1};
    case 'p': case 'P': return {true, HostCommand::PauseOrResume, 1};
    case 's': case 'S': return {true, HostCommand::Step, count};
    case 't': case 'T': return {true, HostCommand::WriteTrace, 1};
    case 'v': case 'V': return {true, HostCommand::TogglePanel, 1};
    case 'h': case 'H': case '?': return {true, HostCommand::Help, 1};
    case 'q': case 'Q': return {true, HostCommand::Quit, 1};
    default: return {true, HostCommand::None, 1};
  }
}

std::vector<std::string> host_key_help() {
  return {
      "Host keys (the PC never sees them)",
      "",
      "Ctrl-] p      pause the processor / resume",
      "Ctrl-] s      step one tick while paused",
      "Ctrl-] 10 s   step ten ticks",
      "Ctrl-] t      write the trace (the first: record it)",
      "Ctrl-] v      show / hide the task panel",
      "Ctrl-] h      this list",
      "Ctrl-] q      quit at once",
      "Ctrl-] Ctrl-] type Ctrl-] into the PC",
      "",
      "Console: L walker  M disk  K kill  S suspend",
      "U resume  T status  C/D clock  A self-kill  Q quit",
      "",
      "Any key closes this list.",
  };
}

std::string host_key_hint() { return "Ctrl-] h: host keys"; }

std::string run_host_action(const HostAction& action) {
  switch (action.what) {
    case HostAction::What::Pause:
      pause_processor();
      return processor_paused() ? "" : "the processor could not be parked";
    case HostAction::What::Resume:
      resume_processor();
      return "";
    case HostAction::What::Step: {
      if (!processor_paused()) return "the processor is not paused";
      // Milliseconds per tick at the timer's current rate, read before the step starts.
      const double period_ms = 1000.0 / pit_rate_hz();
      step_processor(action.ticks);
      // The wait grows with the step: at 100 Hz, 10 ticks give 100 ms plus the fixed 5000 ms, so
      // 5100 ms.
      const int limit_ms = static_cast<int>(period_ms * action.ticks) + 5000;
      return wait_until_parked(limit_ms) ? "" : "the step did not end";
    }
    case HostAction::What::Trace:
      return write_trace_now(action.path);
  }
  return "";
}

}  // namespace pc
