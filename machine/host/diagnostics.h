// Diagnostics of the machine: bad use of the model (an interrupt or port nobody models, a DOS
// function nobody implements) gets one clear line on standard error, and tests can read it back.
// Fatal stops (a task's stack overflowed) run the front end's restore hook first.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// Report one line ("pc: ..."). Async-signal-safe; the text is formatted by the caller, and the
// "pc: " prefix is added when the text does not start with it. last_diagnostic() gives the line
// with the prefix and without the line feed.
void diagnostic(const char* text);

std::uint64_t diagnostic_count();
std::string last_diagnostic();
void set_diagnostics_quiet(bool quiet);  // tests: count but do not print

// Stop the program at once: runs the fatal hook (the terminal front end restores the
// terminal), writes "clocktst: <text>" to standard error and exits with status 70.
[[noreturn]] void fatal(const char* text);
void set_fatal_hook(void (*hook)());

}  // namespace pc
