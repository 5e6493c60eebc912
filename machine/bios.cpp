// The BIOS of the hosted PC: puts its handlers on their vectors and fills the BIOS data area.
#include "machine/bios.h"

namespace pc {

void install_bios() {}

}  // namespace pc
