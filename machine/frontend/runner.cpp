// The host runner: options, key script, boot, front end, the program on the CPU thread, and
// one road out for every ending (main returns, pc::exit, Ctrl-C and the ending signals).
#include "machine/frontend/runner.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "machine/bios.h"
#include "machine/crt.h"
#include "machine/diagnostics.h"
#include "machine/frontend/key_player.h"
#include "machine/frontend/options.h"
#include "machine/frontend/program_end.h"
#include "machine/frontend/signal_watch.h"
#include "machine/frontend/terminal.h"
#include "machine/frontend/terminal_restore.h"
#include "machine/frontend/trace_output.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

namespace pc {
namespace {

constexpr int kUsageStatus = 2;
constexpr int kScriptFailedStatus = 3;

// What runs beside the program; torn down by finish() on whichever road the program leaves.
std::unique_ptr<KeyPlayer> player;
std::unique_ptr<TerminalFrontEnd> terminal;
std::unique_ptr<HeadlessWatch> headless_watch;
std::atomic<bool> finished{false};

void finish() {
  if (finished.exchange(true)) return;
  if (player) player->stop();
  if (terminal) terminal->stop();
  if (headless_watch) headless_watch->stop();
  power_off();
  finish_trace_outputs();
}

// pc::exit() anywhere in the program, or the Ctrl-C handler: the exit handlers have run.
// Host: the process ends here, on the CPU thread, wherever the program was (possibly inside an
// interrupt handler on a task's stack), so nothing returns to the program.
void exit_hook(int status) {
  claim_program_end();
  finish();
  std::fflush(nullptr);
  _exit(status);
}

void script_failed(const std::string& what) {
  std::fprintf(stderr, "clocktst: --keys: %s\n", what.c_str());
  request_program_end(kScriptFailedStatus);
}

KeyPlayerHost machine_keyboard() {
  return {
      [](Key key) { return type_key(key); },
      [] { return keys_read(); },
      [] { return screen_snapshot(); },
      script_failed,
  };
}

int refuse(const std::string& what) {
  std::fprintf(stderr, "clocktst: %s\n", what.c_str());
  return kUsageStatus;
}

}  // namespace

int run_program(int argc, char** argv, int (*program_main)(int, char**)) {
  ParsedOptions parsed = parse_host_options(argc, argv);
  if (parsed.error) return refuse(*parsed.error);
  HostOptions& options = parsed.options;
  if (options.help || options.version) {
    std::fputs(options.help ? help_text().c_str() : version_text().c_str(), stdout);
    return 0;
  }
  ParsedKeyScript script;
  if (options.keys) {
    script = parse_key_script(*options.keys);
    if (script.error) return refuse("--keys: " + script.error->message());
  }
  if (!options.headless && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
    return refuse("the console needs a terminal on standard input and output (or --headless)");
  }

  const bool trace_on_demand =
      !options.headless || options.keys.value_or("").find("{trace") != std::string::npos;
  if (!start_trace_recording({options.trace, options.timeline}, trace_on_demand)) {
    return refuse("--trace: no memory for the trace");
  }
  block_front_end_signals();
  install_crash_handlers();
  give_thread_alt_stack();
  if (!options.headless) save_terminal_modes(STDIN_FILENO);
  boot({ClockMode::RealTime,
        options.headless ? StandardOutput::Host : StandardOutput::Screen});
  install_break_handlers();
  set_exit_hook(exit_hook);
  set_fatal_hook(restore_terminal_now);

  if (options.headless) {
    headless_watch = std::make_unique<HeadlessWatch>();
    if (!headless_watch->start()) {
      finish();
      return refuse("cannot watch the host's signals");
    }
  } else {
    terminal = std::make_unique<TerminalFrontEnd>();
    if (auto error = terminal->start()) {
      finish();
      return refuse(*error);
    }
  }
  if (options.headless || !script.actions.empty()) {
    player = std::make_unique<KeyPlayer>(std::move(script.actions), machine_keyboard(),
                                         options.headless);
    player->start();
  }

  const int status = program_main(options.program_argc(), options.program_argv.data());
  claim_program_end();  // a Ctrl-C from now on finds the program already leaving
  run_exit_handlers();
  finish();
  return status;
}

}  // namespace pc
