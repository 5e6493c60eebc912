// Where the timer tick's code and state lie in the host's memory.
//
// Host: every timer interrupt runs the same road through the machine and the kernel (the signal
// handler, the controller, the interrupt cycle, the vector, the kernel's tick handler and its
// slice count), a few hundred instructions touching a few dozen variables. Between two ticks the
// busy task and the host's own work take the processor's caches and address translations, so a
// tick pays again for every page its road touches; left where the compiler puts them, the
// road's code spreads over six pages and its state over nine. Marked with these, the code lies
// together among the program's hot code, and the state together in a section of its own that
// the linker gathers from every object file (a section named in no linker script is kept whole
// under its own name), a few hundred bytes on one page.
//
// Only the functions and variables of every tick belong here, and those of the switch at the end
// of every slice (the choice of the next task, the stack switch itself, the resumed task's
// first steps): what a tick touches rarely (the start of a task, the BIOS clock's pass-on, a
// lost tick) would only spread the road again.
#pragma once

#define PC_TICK_CODE [[gnu::section(".text.hot.pc_tick")]]
#define PC_TICK_STATE [[gnu::section("pc_tick_state")]]
