// The program's end on request: Ctrl-Break typed into the keyboard, int 1Bh, int 23h, exit.
#include "machine/frontend/program_end.h"

#include <time.h>

#include <atomic>

#include "machine/bios/bios.h"
#include "machine/chips/cpu.h"
#include "machine/chips/keyboard.h"
#include "machine/chips/processor_park.h"
#include "machine/chips/vectors.h"
#include "machine/frontend/keys.h"
#include "machine/runtime/crt.h"

namespace pc {
namespace {

constexpr int kBreakExitStatus = 128 + 2;  // as a shell reports a program ended by SIGINT

std::atomic<int> end_status{-1};
std::atomic<bool> key_pending{false};
std::atomic<long long> requested_at_ms{0};
std::atomic<bool> ending{false};

long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Host: DOS's part of Ctrl-Break. DOS hooks int 1Bh, notes the break and calls int 23h; with
// BREAK ON it does so at once, which is what this handler does.
void on_ctrl_break(RegisterFrame&) {
  RegisterFrame regs{};
  regs.ds = kDataSegment;
  interrupt(kVectorCtrlC, regs);
}

// The default Ctrl-C handler ends the program: exit handlers, then the runner's exit hook.
void on_ctrl_c(RegisterFrame&) {
  if (!claim_program_end()) return;  // already on its way out
  const int status = end_status.load();
  pc::exit(status >= 0 ? status : kBreakExitStatus);
}

}  // namespace

void install_break_handlers() {
  setvect(kVectorCtrlBreak, on_ctrl_break);
  setvect(kVectorCtrlC, on_ctrl_c);
}

void request_program_end(int exit_status) {
  int none = -1;
  if (!end_status.compare_exchange_strong(none, exit_status)) return;
  requested_at_ms.store(monotonic_ms());
  key_pending.store(true);
  resume_processor();  // a processor parked by the host must run to take the break
  retry_program_end();
}

void retry_program_end() {
  if (key_pending.load() && type_key(kCtrlBreakKey)) key_pending.store(false);
}

bool claim_program_end() { return !ending.exchange(true); }

bool program_end_requested() { return end_status.load() >= 0; }

long long program_end_requested_at_ms() { return requested_at_ms.load(); }

}  // namespace pc
