// Putting the user's terminal back on every way out. The terminal front end arms this once the
// terminal library has started: it keeps the shell's terminal modes and one precomputed string
// of the terminal's own "undo" sequences (attributes off, cursor shape reset, cursor visible,
// keypad off, normal screen), so that a crash, a fatal stop of the machine or a forced end can
// restore the terminal with async-signal-safe calls only: write() and tcsetattr().
//
// While the terminal shows the PC's screen, the host's standard error (the machine's
// diagnostics) is held back in a pipe and written out once the terminal is restored, so that no
// message lands in the middle of the screen.
#pragma once

#include <string_view>

namespace pc {

// Before the terminal library starts: keep the terminal modes of `fd`. false if not a terminal.
bool save_terminal_modes(int fd);

// Once the terminal library has started: the undo sequences, and arm the restore.
void arm_terminal_restore(std::string_view undo_sequences);

// Hold back standard error while the screen is shown (only when it is the terminal).
// held_back_stderr_fd() is the pipe's read end for the front end to drain, or -1.
void hold_back_stderr();
int held_back_stderr_fd();
void drain_held_back_stderr();  // front end: move what is in the pipe into the holding buffer

// Async-signal-safe: if armed, write the undo sequences, put the terminal modes back, give
// standard error back and write out what was held back. Runs once; later calls do nothing.
void restore_terminal_now();
bool terminal_restored();  // the front end draws nothing more once this is true

// After the terminal library has ended normally: the library's own restore has run, so only
// give standard error back (and disarm the crash-time restore).
void release_terminal();

// Crash handling for the whole process: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and
// SIGSYS restore the terminal, with every other signal blocked, then take their default action. Handlers run on an alternate signal stack, which
// each thread needs for itself (task stacks are small): call give_thread_alt_stack() at the start
// of every thread that may crash.
void install_crash_handlers();
void give_thread_alt_stack();

}  // namespace pc
