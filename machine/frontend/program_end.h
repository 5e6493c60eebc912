// Ending the program from outside the processor: Ctrl-C, SIGTERM, SIGHUP and a failed key script
// end the program the way the operating system's Ctrl-C does, on the CPU thread, through the
// program's normal exit path (its exit handlers run).
//
// The road: the front end (or the key-script player) types Ctrl-Break into the keyboard
// controller; the BIOS keyboard interrupt issues int 1Bh; the handler installed here calls
// int 23h, whose default here ends the program with pc::exit(status). A program that hooks
// int 23h (or int 1Bh) gets the break first, as on the PC.
#pragma once

namespace pc {

// After boot, on the CPU thread: put the break handlers on int 1Bh and int 23h.
void install_break_handlers();

// Any thread: ask for the program's end with this exit status (the first request's status
// counts). Safe to call again; returns at once.
void request_program_end(int exit_status);

// Front end: retry the Ctrl-Break key if the controller was full when it was asked for.
void retry_program_end();

// CPU thread: the program is ending by its own road (main returned, or exit was called); a
// break that comes after this is ignored. True for the first caller only.
bool claim_program_end();

// Whether an end has been asked for, and since when (CLOCK_MONOTONIC, ms).
bool program_end_requested();
long long program_end_requested_at_ms();

}  // namespace pc
