// The BIOS of the hosted PC: the handlers that boot() puts on the vectors, and what tests need to
// look at them. Each service lives in its own file (bios_timer, bios_keyboard, bios_video,
// bios_disk, bios_serial).
//
//   int 08h  timer tick: count it at 0040:006C, end-of-interrupt
//   int 09h  keyboard: move the controller's key into the BIOS ring, end-of-interrupt
//   int 10h  video: 01h set cursor shape, 02h set position, 03h read position and shape,
//            06h/07h scroll window up/down, 08h read character and attribute, 09h write
//            character and attribute, 0Eh teletype output, 0Fh read video mode
//   int 13h  disk: 00h reset, 01h status, 02h read, 03h write, 08h drive parameters, on a small
//            in-memory disk; carry set and the status in AH on failure
//   int 16h  keyboard: 00h wait and read, 01h peek (zero flag set when empty), 02h shift state
//   int 0Bh, 0Ch  serial ports 2 and 1: count the interrupt, end-of-interrupt
#pragma once

#include <cstdint>

#include "machine/chips/cpu.h"

namespace pc {

inline constexpr std::uint8_t kVectorTimer = 0x08;
inline constexpr std::uint8_t kVectorKeyboard = 0x09;
inline constexpr std::uint8_t kVectorSerial2 = 0x0B;
inline constexpr std::uint8_t kVectorSerial1 = 0x0C;
inline constexpr std::uint8_t kVectorVideo = 0x10;
inline constexpr std::uint8_t kVectorDisk = 0x13;
inline constexpr std::uint8_t kVectorKeyboardBios = 0x16;
inline constexpr std::uint8_t kVectorCtrlBreak = 0x1B;
inline constexpr std::uint8_t kVectorDos = 0x21;
inline constexpr std::uint8_t kVectorCtrlC = 0x23;

// "int 10h function 5Ah is not modelled": the diagnostic for a function a service does not have.
// Async-signal-safe (no formatting library).
void report_unmodelled_function(std::uint8_t vector, std::uint8_t function);

// Installs the BIOS handlers and fills the BIOS data area (called by boot()).
void install_bios();

// The small in-memory disk of int 13h: drive 00h, 40 cylinders, 2 heads, 9 sectors of 512 bytes.
inline constexpr int kDiskCylinders = 40, kDiskHeads = 2, kDiskSectors = 9, kSectorBytes = 512;
std::uint8_t* disk_image();  // kDiskCylinders * kDiskHeads * kDiskSectors * kSectorBytes bytes

// The handlers themselves (install_bios puts them on their vectors; a test or a hooking program
// can call one as a saved handler).
void bios_timer_interrupt(RegisterFrame& regs);     // int 08h
void bios_keyboard_interrupt(RegisterFrame& regs);  // int 09h
void bios_serial2_interrupt(RegisterFrame& regs);   // int 0Bh
void bios_serial1_interrupt(RegisterFrame& regs);   // int 0Ch
void bios_video_service(RegisterFrame& regs);       // int 10h
void bios_disk_service(RegisterFrame& regs);        // int 13h
void bios_keyboard_service(RegisterFrame& regs);    // int 16h

// Ticks in a day at the standard rate: int 08h wraps 0040:006C to 0 here and sets the midnight
// byte 0040:0070.
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// Serial interrupts seen by the BIOS handlers since boot (port 1 = COM1 on 0Ch, 2 = COM2 on 0Bh).
std::uint32_t serial_interrupts(int port);

// Keys that int 16h function 00h has taken out of the ring (a running count). Any thread: the
// host's key-script player paces its typing by it, so that it never overfills the ring.
std::uint64_t keys_read();

// Host: waits until keys_read() differs from `seen` or timeout_ms has passed, so that the
// player types the next key as soon as the program has taken one. Any thread but the CPU's.
void wait_for_key_read(std::uint64_t seen, int timeout_ms);

}  // namespace pc
