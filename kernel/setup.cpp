// Installing the kernel into the running program and removing it again. Installation makes the
// program task 0, hooks the video, disk and serial-port vectors with the busy guards and, last,
// the timer vector with the tick handler; removal undoes the timer first, then puts back each
// vector that still holds the kernel's own handler. Both may be called any number of times.
#include <cstdint>

#include "kernel/clockint.h"
#include "kernel/clockint_private.h"

namespace {

std::int16_t ModifiedSystem;  // 1 while the kernel is installed

}  // namespace

void SetUpSystem() {
  if (ModifiedSystem != 0) return;
  InitGlobals();
  SetInitialTask();
  clockint_private::hook_service_vectors();
  SetNewClock();  // last: no tick reaches the kernel before task 0 and the guards exist
  ModifiedSystem += 1;
}

void RestoreSystem() {
  if (ModifiedSystem == 0) return;
  SetOldClock();
  clockint_private::restore_service_vectors();
  ModifiedSystem -= 1;
}
