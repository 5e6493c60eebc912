// The user's manual of the key script and of the console's command keys, each fact in one table:
// --help and the status bar's key labels are made from them, a test checks README.md's two
// tables against them, and the man page is made from them as well. Change a form or a key here
// and in README.md (the test names the rows it expects).
#pragma once

#include <string>

namespace pc::manual {

// One form of the key script (--keys, --keys-file) and what it does.
struct ScriptForm {
  const char* form;  // as typed, the forms of one row separated by spaces
  const char* does;
};

inline constexpr ScriptForm kKeyScriptSyntax[] = {
    {"plain characters",
     "typed as they are; the control characters 01h-1Fh as the Ctrl combination that gives them "
     "(Ctrl-C is 2E03h), CR as Enter, LF as Ctrl-Enter, tab, Esc and backspace as those keys"},
    {"{{ }}", "a literal { and }"},
    {"{Enter} {Esc} {Backspace} {Tab} {Space} {Up} {Down} {Left} {Right} {Home} {End} {Ins} "
     "{Del} {PgUp} {PgDn} {F1} ... {F12}",
     "those keys with their BIOS scan codes (the names in any case)"},
    {"{wait MS}", "pause MS milliseconds (0 to 3600000)"},
    {"{until TEXT}", "wait until TEXT stands within one row of the screen (an error after 10 s)"},
    {"{snap PATH}",
     "write the screen to PATH: 25 lines of 80 characters (UTF-8), an empty line, 25 lines of the "
     "80 attributes as two hex digits each, then \"cursor COL ROW FIRST LAST\" (column and row "
     "from 1, the first and last scan line it covers) or \"cursor hidden\"; a PATH ending in .png "
     "gets the picture, 720 x 400, as the colour adapter shows the screen, in the PC font of the "
     "console-data package"},
    {"{pause}", "do what the host key Ctrl-] p does: park the processor; the script goes on once it is "
                "parked (a snap then takes the screen as it stands)"},
    {"{step N}", "while paused: let the processor run N periods of its timer (1 to 1000000), then park "
                 "it again; the script goes on once it is parked"},
    {"{resume}", "let the paused processor go on"},
    {"{trace FILE}", "write the scheduling trace recorded so far to FILE, as Ctrl-] t does"},
};

// What holds for every form.
inline constexpr const char* kKeyScriptRules =
    "One space separates a command from its argument; the rest up to the closing } is the "
    "argument, spaces included, and inside it }} stands for } and {{ for {. Keys go in as fast "
    "as the program takes them. When the script is done the console goes on reading the "
    "terminal; headless, it ends as if Q had been pressed.";

// One command key of the console (either case) and what it does; `label` names it on the status
// bar.
struct CommandKey {
  char key;
  const char* label;
  const char* command;
};

inline constexpr CommandKey kCommandKeys[] = {
    {'L', "walker", "start a wandering-character task (time slice 5 ticks)"},
    {'M', "disk",
     "start a disk-writing task (time slice 10 ticks): writes testfile.001, testfile.002, ... in "
     "the current folder"},
    {'K', "kill", "kill the task whose slot number is typed into the dialog"},
    {'S', "suspend", "suspend a task (slot 0, the console itself, is refused)"},
    {'U', "resume", "resume a task (suspensions nest)"},
    {'T', "status", "show the state of a slot (only with DEBUG nonzero); any key closes it"},
    {'C', "clock", "show the timer counters until a key is pressed; that key then runs as a command"},
    {'D', "times", "show the timer counters once; the key that closes them is used up"},
    {'A', "self-kill", "switch self-kill of finished wandering tasks on or off (nothing is shown)"},
    {'Q', "quit", "quit: writes \"Bye ..\" on standard output"},
};

// The two tables as --help shows them: a heading line, then the rows, wrapped to 92 columns as the rest of --help.
std::string key_script_help();
std::string command_keys_help();

// The two tables as README.md shows them (Markdown tables, the heading row included; the key
// script's rules follow its table as a paragraph of one line).
std::string key_script_markdown();
std::string command_keys_markdown();

// The status bar's key list: "A self-kill  C clock ..." in the keys' order, and the short form
// "Keys: A C D ..." for a narrow terminal.
std::string status_keys_long();
std::string status_keys_short();

}  // namespace pc::manual
