// The host executable: the host runner boots the PC model, starts the terminal front end (or runs
// headless), and runs the console's main on the processor. The console is a program of the PC and
// knows nothing of the host; what the host shows of it (the status bar's figures) is registered
// here.
#include <cstdint>

#include "console/clocktst.h"
#include "kernel/clockint.h"
#include "machine/frontend/runner.h"
#include "machine/frontend/status.h"

namespace {

// The figures of the host's status bar. Runs in signal context at every timer interrupt and only
// reads the kernel's counters.
void note_tick_for_status_bar() {
  pc::note_tick(static_cast<std::uint16_t>(NumberOfTasks), CurrTaskIndex == 0);
}

}  // namespace

int main(int argc, char** argv) {
  pc::set_tick_probe(&note_tick_for_status_bar);
  return pc::run_program(argc, argv, clocktst::main);
}
