// Everything that program code (the kernel, the toolkit, the console) may use of the machine,
// from the ground up (machine/README.md).
#pragma once

#include "machine/host/diagnostics.h"
#include "machine/host/host_signals.h"
#include "machine/host/stack_guard.h"
#include "machine/host/stack_switch.h"
#include "machine/host/tick_placement.h"

#include "machine/chips/cpu.h"
#include "machine/chips/keyboard.h"
#include "machine/chips/memory.h"
#include "machine/chips/pic.h"
#include "machine/chips/pit.h"
#include "machine/chips/ports.h"
#include "machine/chips/registers.h"
#include "machine/chips/vectors.h"
#include "machine/chips/video.h"

#include "machine/bios/bios.h"

#include "machine/dos/dos.h"

#include "machine/runtime/conio.h"
#include "machine/runtime/crt.h"

#include "machine/machine.h"
