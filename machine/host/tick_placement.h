// Where the timer tick's code and state lie in the host's memory.
//
// Host: every timer interrupt runs the same road through the machine and the kernel (the signal
// handler, the controller, the interrupt cycle, the vector, the kernel's tick handler and its
// slice count), a few hundred instructions touching a few dozen variables. Between two ticks the
// busy task and the host's own work take the processor's caches and address translations, so a
// tick pays again for every page its road touches; left where the compiler puts them, the
// road's code spreads over six pages and its state over nine. Marked with these, the code (about
// 2.5 KiB) and the state (a few hundred bytes) are each gathered from every object file into an
// output section of their own, which tick_placement.ld starts on a page: one page of each.
//
// Only the functions and variables of every tick belong here, and those of the switch at the end
// of every slice (the choice of the next task, the stack switch itself, the resumed task's
// first steps): what a tick touches rarely (the start of a task, the BIOS clock's pass-on, a
// lost tick) would only spread the road again.
#pragma once

#define PC_TICK_CODE [[gnu::section(".text.hot.pc_tick")]]
#define PC_TICK_STATE [[gnu::section("pc_tick_state")]]
