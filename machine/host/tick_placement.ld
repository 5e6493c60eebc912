/* Where the timer tick's code and state lie (tick_placement.h): each in an output section of
   its own that starts on a page. The linker's own script stays in force; these statements are
   inserted into it, ahead of the places where it would gather the same input sections itself.
   So the tick's road takes one page of code and one of state for as long as each stays under
   4 KiB, wherever the rest of the program puts the start of .text or .data. */
SECTIONS
{
  .text.pc_tick : ALIGN(4096) { *(.text.hot.pc_tick) }
}
INSERT BEFORE .text;

SECTIONS
{
  pc_tick_state : ALIGN(4096) { *(pc_tick_state) }
}
INSERT AFTER .data;
