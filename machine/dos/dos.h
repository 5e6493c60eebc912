// DOS, int 21h. Functions modelled:
//   02h  character output           25h  set vector (DS:DX)       2Ah  get date
//   2Ch  get time                   34h  address of the busy byte (ES:BX)
//   35h  get vector (ES:BX)         3Ch  create or truncate       3Dh  open
//   3Eh  close                      3Fh  read                     40h  write
//   41h  delete                     42h  move the file pointer    4Ch  terminate
//   5Bh  create a new file (fails with 50h when the file exists)
// Any other function returns with the carry flag set and AX = 1 (invalid function), as DOS does.
// The busy byte is nonzero for the whole of every DOS call, so the kernel never switches a task
// inside one. Handle 1 (standard output) writes to the screen through the BIOS teletype, or to
// the host's standard output, as boot() chose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/chips/cpu.h"

namespace pc {

// DOS error codes (AX with the carry flag set).
inline constexpr std::uint16_t kDosInvalidFunction = 0x01;
inline constexpr std::uint16_t kDosFileNotFound = 0x02;
inline constexpr std::uint16_t kDosPathNotFound = 0x03;
inline constexpr std::uint16_t kDosTooManyOpenFiles = 0x04;
inline constexpr std::uint16_t kDosAccessDenied = 0x05;
inline constexpr std::uint16_t kDosInvalidHandle = 0x06;
inline constexpr std::uint16_t kDosInvalidAccess = 0x0C;
inline constexpr std::uint16_t kDosWriteFault = 0x1D;
inline constexpr std::uint16_t kDosGeneralFailure = 0x1F;
inline constexpr std::uint16_t kDosDiskFull = 0x27;
inline constexpr std::uint16_t kDosFileExists = 0x50;

// Where the busy byte lies.
inline constexpr std::uint16_t kDosSegment = 0x0070;
inline constexpr std::uint16_t kDosBusyOffset = 0x0100;

enum class StandardOutput { Screen, Host };

void install_dos(StandardOutput standard_output);

// The int 21h handler that install_dos() puts on the vector.
void dos_interrupt(RegisterFrame& regs);

// How 4Ch ends the program: `end` (which must not return) with the return code. boot() registers
// the C runtime's exit(), which runs the exit handlers and then the exit hook; without one the
// host process ends.
void set_dos_terminate(void (*end)(int status));

// Host files are opened relative to this folder (default: the current directory).
void set_dos_directory(const char* path);

// The host's error (errno) of the first write to the host's standard output that failed, 0 when
// none did: the runner reports it once and ends with exit status 1. note_standard_output_error()
// is for the host's own writes there (the kept screen output, the help text).
int standard_output_error();
void note_standard_output_error(int error);

// On the screen (StandardOutput::Screen), what the program writes to its standard output also
// goes into a keeper, as host text (CR LF stored as LF), so that it can reach the host's
// standard output once the screen is gone: write_kept_screen_output() writes it there once
// (later calls write nothing) and notes a failure as above. Async-signal-safe. The keeper holds
// the first 256 KiB; screen_output_not_kept() counts the bytes after those.
void write_kept_screen_output();
std::size_t screen_output_not_kept();

}  // namespace pc
