// Host options, the usage text and the version.
#include "machine/frontend/options.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "machine/frontend/user_manual.h"

namespace pc {
namespace {

// Checked against each file by itself, not against the joined script. The error text below and the
// --help text spell the limit out as 16 MiB, so the three change together. A file of exactly
// 16777216 bytes still passes.
constexpr std::size_t kMaxKeysFileBytes = 16 * 1024 * 1024;

// The script in FILE, appended to `keys`; the reason when it cannot be read or holds a NUL byte
// (which no key script has), with the byte's position counted from 1.
std::optional<std::string> append_keys_file(const std::string& path,
                                            std::optional<std::string>& keys) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "--keys-file " + path + ": " + std::strerror(errno);
  // Stream-buffer iterators skip no white space, and with binary mode the line ends reach the
  // script as they are. The extra parentheses around the first argument keep this from being read
  // as a function declaration.
  std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return "--keys-file " + path + ": cannot be read";
  if (script.size() > kMaxKeysFileBytes) return "--keys-file " + path + ": larger than 16 MiB";
  if (const std::size_t nul = script.find('\0'); nul != std::string::npos) {
    return "--keys-file " + path + ": a NUL byte at position " + std::to_string(nul + 1);
  }
  // Reached only once the checks above have passed, so a refused file leaves `keys` as it was. An
  // empty file still turns an unset `keys` into an empty script.
  keys = keys.value_or("") + script;
  return std::nullopt;
}

}  // namespace

// One pass from left to right that stops at the first error. The options are then only partly
// filled and program_argv lacks its closing nullptr, so callers test `error` first. program_argv
// holds argv's own pointers, not copies, so argv must outlive the result.
ParsedOptions parse_host_options(int argc, char** argv) {
  ParsedOptions parsed;
  HostOptions& options = parsed.options;
  options.program_argv.push_back(argc > 0 ? argv[0] : nullptr);
  bool host_options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Program arguments may stand between host options: `500 --headless 1` hands 500 and 1 to the
    // program. A single dash, as in -5, is the program's too.
    if (host_options_end || arg.substr(0, 2) != "--") {
      options.program_argv.push_back(argv[i]);
    } else if (arg == "--") {
      // The lone -- itself is dropped. A second one goes to the program, because the flag is
      // tested first.
      host_options_end = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--keys") {
      if (i + 1 >= argc) {
        parsed.error = "option --keys needs a SCRIPT";
        return parsed;
      }
      // Joined with nothing in between: `--keys a --keys=b` gives the script "ab".
      options.keys = options.keys.value_or("") + argv[++i];
    } else if (arg == "--trace" || arg == "--timeline") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        parsed.error = "option " + std::string(arg) + " needs a FILE";
        return parsed;
      }
      (arg == "--trace" ? options.trace : options.timeline) = argv[++i];
    } else if (arg == "--trace-last") {
      const std::string_view ms = i + 1 < argc ? std::string_view(argv[i + 1]) : "";
      std::uint64_t value = 0;
      // Seven characters at most keep the value within 9999999, so the narrowing to 32 bits below
      // loses nothing. Leading zeros count towards the seven.
      bool ok = !ms.empty() && ms.size() <= 7;
      for (const char d : ms) {
        ok = ok && d >= '0' && d <= '9';
        if (ok) value = value * 10 + static_cast<std::uint64_t>(d - '0');
      }
      // Zero is refused because trace_last_ms uses 0 for the whole trace.
      if (!ok || value == 0) {
        parsed.error = "option --trace-last needs a number of milliseconds (1 to 9999999)";
        return parsed;
      }
      options.trace_last_ms = static_cast<std::uint32_t>(value);
      ++i;
    } else if (arg.substr(0, 7) == "--keys=") {
      // 7 is the length of "--keys=". "--keys-file=" differs at its seventh character, so it falls
      // through to the next branch.
      options.keys = options.keys.value_or("") + std::string(arg.substr(7));
    } else if (arg == "--keys-file" || arg.substr(0, 12) == "--keys-file=") {
      if (arg == "--keys-file" && i + 1 >= argc) {
        parsed.error = "option --keys-file needs a FILE";
        return parsed;
      }
      const std::string path = arg == "--keys-file" ? argv[++i] : std::string(arg.substr(12));
      // The assignment is also the test: an empty optional means the file was appended.
      if ((parsed.error = append_keys_file(path, options.keys))) return parsed;
    } else {
      // Also catches forms such as --trace=FILE, since only --keys and --keys-file take their
      // value after an equals sign.
      parsed.error = "unknown option '" + std::string(arg) + "' (try --help)";
      return parsed;
    }
  }
  // program_argc() subtracts this entry from the count.
  options.program_argv.push_back(nullptr);
  return parsed;
}

std::string version_text() { return std::string("clocktst ") + CLOCKTST_VERSION + "\n"; }

// The exit statuses listed here repeat constants in runner.cpp and program_end.cpp by hand, so a
// change there needs one here.
std::string help_text() {
  return R"(Usage: clocktst [--headless] [--keys SCRIPT] [--keys-file FILE] [--] [DEBUG [FASTCLOCK [STEPS]]]

The test console of the multitasking kernel, on a hosted PC drawn in this terminal.

  DEBUG       nonzero: the demonstration tasks and the task status box draw (default 0)
  FASTCLOCK   nonzero: the timer interrupts about 1000 times a second (default 0)
  STEPS       steps of a wandering task's walk (default 10000)
  The numbers are read as atol reads them. Everything after a lone -- reaches the console.

Host options (they start with --; a lone -- ends them):
  --help           show this text and exit
  --version        show the version and exit
  --headless       no terminal display: keys come only from the script, and the program's
                   standard output goes to this process's standard output
  --keys SCRIPT    type SCRIPT after start-up (or --keys=SCRIPT)
  --keys-file FILE type the script in FILE (or --keys-file=FILE), every byte of it, line
                   ends too; up to 16 MiB (a NUL byte is refused). Several --keys and
                   --keys-file options make one script, in their order
  --trace FILE     record the scheduling trace and write it to FILE at the end (JSON
                   Trace Event Format: the Perfetto UI and chrome://tracing open it)
  --timeline FILE  record it and draw it to FILE at the end as an SVG timeline
  --trace-last MS  write only the last MS milliseconds of it

)" + manual::key_script_help() + "\n" + manual::command_keys_help() +
         R"(  Ctrl-C ends the console through its exit handlers, as the operating system's Ctrl-C does.

The terminal: 80 x 25 or larger, one that can move its cursor (TERM=dumb is refused).
When the terminal goes away (its window closed, the connection dropped) the console ends as
on SIGHUP. What the console writes to its standard output while the screen is shown is
written there once the screen has closed.

Exit status: the program's own (0 after Q); 1 when a write to standard output failed (said
once on standard error); 2 for a bad command line or key script, or a terminal that cannot
show the console; 3 when the key script failed while running (a {snap} that could not be
written, an {until} not seen); 128 + N when signal N ended it (SIGINT, SIGTERM, SIGHUP,
SIGQUIT and every other signal whose default would end the process, the end of the
terminal's input as SIGHUP), after its exit handlers ran, or when a fault (SIGSEGV and the
like) did, after the terminal was restored; 70 a fatal stop (a task's stack overflowed).
)";
}

}  // namespace pc
