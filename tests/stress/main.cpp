// clocktst_stress: the tick storm. Boots the machine with its real-time clock, installs the task
// kernel in fast-clock mode and then speeds the timer up to about 20 kHz, runs the controller
// for the given time, removes the kernel and checks that every vector and the timer are as they
// were, and prints one summary line. Exit status 0 with no violation, 1 with any, 2 for bad use.
//
//   clocktst_stress [--seconds N] [--seed N] [--commands N] [--trace]
//
// The same seed replays the same sequence of commands (--trace prints it; the summary's
// "sequence" is a hash of it). Test files are written in a fresh folder under $TMPDIR (or /tmp),
// which is removed at the end.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controller.h"
#include "machine/pc.h"
#include "stress.h"

namespace {

// Host: the kernel's fast-clock mode programs the divisor 1191 (about 1 kHz). The storm keeps
// that mode, so that the kernel acknowledges the ticks itself and feeds the BIOS clock only every
// 55th, and then reprograms channel 0 through its ports to this divisor: 1,193,182 / 60 =
// 19,886 ticks a second. Removal sets the standard divisor back, as it does after fast-clock mode.
constexpr std::uint16_t kStormDivisor = 60;

struct Options {
  double seconds = 30.0;
  std::uint64_t seed = 0;
  bool seed_given = false;
  stress::RunLimits limits;
};

void usage(FILE* out) {
  std::fprintf(out, "usage: clocktst_stress [--seconds N] [--seed N] [--commands N] [--trace]\n");
}

bool parse_number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= 0;
}

bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    double value = 0;
    if (arg == "--trace") {
      o.limits.trace = true;
    } else if (arg == "--seconds" && has_value && parse_number(argv[++i], value)) {
      o.seconds = value;
    } else if (arg == "--seed" && has_value) {
      char* end = nullptr;
      o.seed = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return false;
      o.seed_given = true;
    } else if (arg == "--commands" && has_value && parse_number(argv[++i], value)) {
      o.limits.max_commands = static_cast<std::uint64_t>(value);
    } else {
      return false;
    }
  }
  o.limits.seconds = o.seconds;
  return true;
}

std::array<pc::Isr, 256> all_vectors() {
  std::array<pc::Isr, 256> v{};
  for (int i = 0; i < 256; ++i) v[static_cast<std::size_t>(i)] = pc::getvect(i);
  return v;
}

void program_storm_timer() {
  pc::cli();
  pc::outportb(pc::kPitControlPort, 0x36);  // channel 0, low then high byte, mode 3, binary
  pc::outportb(pc::kPitChannel0Port, kStormDivisor & 0xFF);
  pc::outportb(pc::kPitChannel0Port, kStormDivisor >> 8);
  pc::sti();
}

// Every vector as before, the timer at the divisor it had.
void check_removal(const std::array<pc::Isr, 256>& before, std::uint32_t divisor_before) {
  const auto after = all_vectors();
  for (int i = 0; i < 256; ++i) {
    if (after[static_cast<std::size_t>(i)] != before[static_cast<std::size_t>(i)]) {
      stress::report(stress::Fault::Removal, -1, i, 0);
    }
  }
  if (pc::pit_divisor() != divisor_before) {
    stress::report(stress::Fault::Removal, -1, 0x40, pc::pit_divisor());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    usage(stderr);
    return 2;
  }
  if (!options.seed_given) {
    options.seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                   static_cast<std::uint64_t>(::getpid());
    options.seed %= 1'000'000'000ull;
  }
  std::printf("storm: seed %llu, %.0f s\n", static_cast<unsigned long long>(options.seed), options.seconds);
  std::fflush(stdout);

  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/clocktst-storm-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) {
    std::perror("clocktst_stress: test folder");
    return 2;
  }

  stress::prepare_tasks();
  pc::boot({.clock = pc::ClockMode::RealTime, .standard_output = pc::StandardOutput::Host});
  const auto vectors_before = all_vectors();
  const std::uint32_t divisor_before = pc::pit_divisor();

  FastClock = 1;
  SetUpSystem();
  program_storm_timer();
  const double nominal_hz = pc::pit_rate_hz();
  const auto started = std::chrono::steady_clock::now();
  const stress::RunCounts counts = stress::run_controller(options.seed, options.limits);
  const double elapsed_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double measured_hz = Timer.Ticks / elapsed_s;
  RestoreSystem();
  check_removal(vectors_before, divisor_before);
  FastClock = 0;
  pc::power_off();

  if (::chdir("/") == 0) ::rmdir(folder.c_str());
  const std::uint64_t violations = stress::violation_count();
  std::fputs(stress::violation_lines(40).c_str(), stdout);
  std::printf(
      "storm: seed %llu, rate %.0f Hz (%.0f measured), tasks %d (%llu started), duration %.1f s, "
      "commands %llu, files %llu (+%llu cut short), violations %llu, sequence %016llx, "
      "longest kill %u ticks\n",
      static_cast<unsigned long long>(options.seed), nominal_hz, measured_hz, counts.max_tasks - 1,
      static_cast<unsigned long long>(counts.tasks_started), elapsed_s,
      static_cast<unsigned long long>(counts.commands), static_cast<unsigned long long>(counts.files),
      static_cast<unsigned long long>(counts.files_cut_short),
      static_cast<unsigned long long>(violations),
      static_cast<unsigned long long>(counts.sequence_hash), counts.longest_kill_ticks);
  return violations == 0 ? 0 : 1;
}
