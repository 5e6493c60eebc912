// The parts of the machine that the kernel tests drive. (machine/pc.h also brings the C runtime
// pieces, whose names clash with the host's <cstdlib> and <sys/stat.h> macros that GoogleTest
// pulls in.)
#pragma once

#include "machine/bios.h"
#include "machine/conio.h"
#include "machine/cpu.h"
#include "machine/diagnostics.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/ports.h"
#include "machine/vectors.h"
