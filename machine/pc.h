// Everything that program code (the kernel, the toolkit, the console) may use of the machine.
#pragma once

#include "machine/bios.h"
#include "machine/conio.h"
#include "machine/cpu.h"
#include "machine/crt.h"
#include "machine/diagnostics.h"
#include "machine/dos.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/ports.h"
#include "machine/stack_guard.h"
#include "machine/stack_switch.h"
#include "machine/vectors.h"
#include "machine/video.h"
