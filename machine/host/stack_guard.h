// Host: guards at the low end of task stacks.
//
// A real task stack that runs off its low end overwrites whatever lies below it. On the host the
// stack also receives the host's signal frame at every timer signal, whose size is the host's to
// choose (several kilobytes with wide vector registers, and growing): a guard pattern below the
// stack would be jumped over by one such frame. The guard is therefore an inaccessible host page
// at the low end of the stack area. A task that reaches it faults at once, before anything below
// its area has changed, and so does the host when it cannot push a signal frame above the guard;
// the machine's fault handler runs on an alternate signal stack, recognises the guard and stops
// the program with the text given for that stack (fatal(), exit status 70). Faults anywhere else
// go on to the handler that was installed before (the front end's crash handler, the address
// sanitizer, or the default action).
#pragma once

#include <cstddef>

#include "machine/host/stack_switch.h"

namespace pc {

// Makes the guard of `stack` inaccessible: the first whole host page at or above its low end.
// `overflow_text` (copied, up to 63 characters) is the message of a fault in it. Returns false,
// and changes nothing, when the host's page does not fit in the lowest quarter of the stack.
bool guard_stack(StackArea stack, const char* overflow_text);

// Makes the guard of `stack` accessible again; call before the stack's memory is cleared or used
// for anything else. A stack without a guard is left as it is.
void unguard_stack(StackArea stack);

// The part of `stack` that lies below the top of its guard (all of it is unusable as stack),
// or 0 when it has none.
std::size_t stack_guard_reach(StackArea stack);

// Host: the largest signal frame the host may push (getauxval(AT_MINSIGSTKSZ), or the
// architecture's minimum when the host does not say).
std::size_t host_signal_frame_bytes();

}  // namespace pc
