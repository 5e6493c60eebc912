// What DOS's dispatcher (dos.cpp) uses of its handle calls (dos_files.cpp). Each call takes its
// arguments from the register frame and leaves its result there: carry clear and the result in AX
// (DX:AX for 42h), or carry set and the DOS error code in AX.
#pragma once

#include <cstdint>

#include "machine/chips/cpu.h"
#include "machine/dos/dos.h"

namespace pc::dos {

// Boot: closes the host files of an earlier boot and sets where handles 1 and 2 write.
void reset_files(StandardOutput standard_output);

void create_file(RegisterFrame& regs);      // 3Ch  CX attributes, DS:DX path -> AX handle
void open_file(RegisterFrame& regs);        // 3Dh  AL access, DS:DX path -> AX handle
void close_file(RegisterFrame& regs);       // 3Eh  BX handle
void read_file(RegisterFrame& regs);        // 3Fh  BX handle, CX count, DS:DX buffer -> AX bytes
void write_file(RegisterFrame& regs);       // 40h  BX handle, CX count, DS:DX buffer -> AX bytes
void delete_file(RegisterFrame& regs);      // 41h  DS:DX path
void seek_file(RegisterFrame& regs);        // 42h  AL origin, BX handle, CX:DX distance -> DX:AX
void create_new_file(RegisterFrame& regs);  // 5Bh  as 3Ch, but the file must not exist

// One character to standard output (function 02h).
void write_standard_output(std::uint8_t ch);

void succeed(RegisterFrame& regs, std::uint16_t ax);
void fail(RegisterFrame& regs, std::uint16_t error);

}  // namespace pc::dos
