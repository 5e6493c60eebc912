// The host runner: options, key script, boot, front end, the program on the CPU thread, and
// one road out for every ending (main returns, pc::exit, Ctrl-C and the ending signals).
#include "machine/frontend/runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "machine/bios/bios.h"
#include "machine/chips/keyboard.h"
#include "machine/chips/processor_park.h"
#include "machine/dos/dos.h"
#include "machine/frontend/host_keys.h"
#include "machine/frontend/key_player.h"
#include "machine/frontend/options.h"
#include "machine/frontend/program_end.h"
#include "machine/frontend/signal_watch.h"
#include "machine/frontend/terminal.h"
#include "machine/frontend/terminal_restore.h"
#include "machine/frontend/trace_output.h"
#include "machine/host/diagnostics.h"
#include "machine/machine.h"
#include "machine/runtime/crt.h"

namespace pc {
namespace {

constexpr int kUsageStatus = 2;
constexpr int kScriptFailedStatus = 3;
constexpr int kOutputFailedStatus = 1;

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

// Descriptors 0, 1 and 2 that the process was started without are opened on /dev/null, so
// that no descriptor of the machine's (its eventfd, a DOS file) takes the number, and facing
// the other way (standard output read-only), so that its writes still fail as they would have.
void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int placeholder = ::open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

// The last of every road out: what the program wrote on the screen goes to the host's standard
// output, now that the screen is gone; a write there that failed (now or while the program
// ran) is reported once and makes a successful exit status 1, as the standard tools do.
int finish_standard_output(int status) {
  write_kept_screen_output();
  if (std::fflush(stdout) != 0) note_standard_output_error(errno);
  if (const std::size_t lost = screen_output_not_kept()) {
    std::fprintf(stderr, "clocktst: the last %zu bytes of standard output were not kept\n", lost);
  }
  const int error = standard_output_error();
  if (error == 0) return status;
  std::fprintf(stderr, "clocktst: standard output: %s\n", std::strerror(error));
  return status == 0 ? kOutputFailedStatus : status;
}

// pc::exit() anywhere in the program, or the Ctrl-C handler: the exit handlers have run.
// Host: the process ends here, on the CPU thread, wherever the program was (possibly inside an
// interrupt handler on a task's stack), so nothing returns to the program.
void exit_hook(int status) {
  claim_program_end();
  finish();
  status = finish_standard_output(status);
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
      [](std::uint64_t seen, std::chrono::milliseconds limit) {
        wait_for_key_read(seen, static_cast<int>(limit.count()));
      },
      run_host_action,
      [] { return processor_paused(); },
  };
}

int refuse(const std::string& what) {
  std::fprintf(stderr, "clocktst: %s\n", what.c_str());
  return kUsageStatus;
}

}  // namespace

int run_program(int argc, char** argv, int (*program_main)(int, char**)) {
  reserve_standard_descriptors();
  // A write to a pipe nobody reads or past the file-size limit fails with EPIPE or EFBIG and is
  // handled as the failed write it is (a disk task fails, standard output is reported) instead
  // of ending the process with the terminal as it was.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  ParsedOptions parsed = parse_host_options(argc, argv);
  if (parsed.error) return refuse(*parsed.error);
  HostOptions& options = parsed.options;
  if (options.help || options.version) {
    std::fputs(options.help ? help_text().c_str() : version_text().c_str(), stdout);
    return finish_standard_output(0);
  }
  ParsedKeyScript script;
  if (options.keys) {
    script = parse_key_script(*options.keys);
    if (script.error) return refuse("--keys: " + script.error->message());
  }
  if (!options.headless && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
    return refuse("the console needs a terminal on standard input and output (or --headless)");
  }

  // A script that writes the trace needs it recorded from the start; in a terminal the host
  // key starts the recording when it is first pressed.
  const bool trace_on_demand = options.keys.value_or("").find("{trace") != std::string::npos;
  if (!start_trace_recording({options.trace, options.timeline, options.trace_last_ms},
                             trace_on_demand)) {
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
  return finish_standard_output(status);
}

}  // namespace pc
