// The host runner of the hosted PC: what turns a program written for the PC into a host
// executable. It takes the host's own options off the command line, boots the machine, starts
// the terminal front end (or runs headless), types the key script, runs the program's main on
// the calling thread (the processor) and, however the program ends, runs its exit handlers,
// restores the terminal and powers the machine off.
//
// Host options come first and start with "--"; a lone "--" ends them and is removed too, so a
// program argument such as "-1" reaches the program untouched:
//   --help            usage, options, key-script syntax and the command keys; exit status 0
//   --version         the version; exit status 0
//   --headless        no terminal display; keys only from --keys; standard output to the host's
//   --keys SCRIPT     type SCRIPT after start-up (syntax: user_manual.h, and --help)
//                     (given more than once: the scripts one after another, as one script;
//                     a host passes at most 128 KiB in one argument)
//   --keys-file FILE  the script in FILE (up to 16 MiB; a NUL byte is refused), joined with
//                     the --keys scripts in the order given
// An unknown option or a malformed key script is refused before the machine boots:
// "clocktst: ..." on standard error, exit status 2.
//
// Exit status: the program's own (its main's result, or what it passed to pc::exit); 1 instead
// of a 0 when a write to the host's standard output failed (said once on standard error); 2 a
// refused command line or terminal; 3 when the key script failed while running; 128 + n when
// signal n (an ending signal of signal_watch.h, or the terminal's hang-up as SIGHUP) ended the
// program, which then still leaves through its exit handlers.
//
// Before anything else: descriptors 0 to 2 that are missing are opened on /dev/null (so that no
// descriptor of the machine takes their numbers), and SIGPIPE and SIGXFSZ are ignored. On the
// screen, what the program writes to its standard output is kept and written there once the
// screen has closed.
#pragma once

namespace pc {

int run_program(int argc, char** argv, int (*program_main)(int, char**));

}  // namespace pc
