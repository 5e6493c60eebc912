// The host executable: the host runner boots the PC model, starts the terminal front end (or runs
// headless), and runs the console's main on the processor.
#include "console/clocktst.h"
#include "machine/frontend/runner.h"

int main(int argc, char** argv) { return pc::run_program(argc, argv, clocktst::main); }
