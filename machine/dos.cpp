// DOS, int 21h.
#include "machine/dos.h"

namespace pc {

void install_dos(StandardOutput) {}

void set_dos_directory(const char*) {}

}  // namespace pc
