// The host's own command-line options: everything that starts with "--" up to a lone "--",
// which ends them. The rest (argv[0] included) is the program's command line, in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pc {

struct HostOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::optional<std::string> keys;  // the key script: every --keys and --keys-file, joined
  std::optional<std::string> trace;     // --trace FILE: the scheduling trace, JSON
  std::optional<std::string> timeline;  // --timeline FILE: the same as an SVG picture
  std::uint32_t trace_last_ms = 0;      // --trace-last MS: only the end of it (0: all)
  std::vector<char*> program_argv;  // argv[0] and the program's arguments, then nullptr
  int program_argc() const { return static_cast<int>(program_argv.size()) - 1; }
};

struct ParsedOptions {
  HostOptions options;
  std::optional<std::string> error;  // "unknown option '--x' (try --help)" and the like
};

ParsedOptions parse_host_options(int argc, char** argv);

std::string help_text();
std::string version_text();

}  // namespace pc
