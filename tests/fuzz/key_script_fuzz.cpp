// Fuzz target: the key-script parser with any bytes. It must answer every script with either its
// actions or one error whose position lies inside the script (or just after its end), and what
// it accepts must stay within the documented bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "machine/frontend/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const pc::ParsedKeyScript parsed = pc::parse_key_script(script);
  if (parsed.error) {
    if (parsed.error->position < 1 || parsed.error->position > size + 1) std::abort();
    if (parsed.error->what.empty() || parsed.error->message().empty()) std::abort();
    return 0;
  }
  std::size_t typed = 0;
  for (const pc::KeyAction& action : parsed.actions) {
    if (const auto* wait = std::get_if<pc::WaitAction>(&action)) {
      if (wait->ms > pc::kMaxWaitMs) std::abort();
    } else if (const auto* key = std::get_if<pc::TypeKeyAction>(&action)) {
      if (key->key.scan == 0 && key->key.ch == 0) std::abort();  // a key that is no key
      ++typed;
    }
  }
  // Every key takes at least one byte of the script.
  if (typed > size) std::abort();
  // A script without braces is typed as it stands: one key per character at most.
  if (script.find_first_of("{}") == std::string_view::npos && parsed.actions.size() != typed) std::abort();
  return 0;
}
