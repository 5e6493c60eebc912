// The C runtime pieces that must not take a host lock, because tasks on the one processor thread
// preempt each other at any point: the random generator, the calendar time, the handle-based file
// calls with text mode, the heap with interrupts masked, and the exit handlers.
//
// File calls go through int 21h, so the kernel's DOS guard covers them. DOS reads and writes the
// bytes at DS:DX in the 1 MiB address space, while program data lies in host memory: each call
// passes its bytes through a transfer area in the program's data segment. Interrupts stay masked
// from the copy into the area until DOS has raised its busy byte, and again from DOS's return
// until the copy out, so no other task can use the area in between.
#include "machine/runtime/crt.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "machine/bios/bios.h"
#include "machine/chips/cpu.h"
#include "machine/chips/memory.h"
#include "machine/chips/registers.h"
#include "machine/dos/dos.h"
#include "machine/runtime/internal.h"

namespace pc {

namespace {

// Host: the upper half of the data segment in the address space; nothing else lives there.
constexpr std::uint16_t kTransferSegment = kDataSegment;
constexpr std::uint16_t kTransferOffset = 0x8000;
constexpr std::size_t kTransferBytes = 0x8000;

constexpr int kHandleSlots = 20;
constexpr std::uint8_t kCarriageReturn = '\r', kLineFeed = '\n';

// Open mode of each handle (O_TEXT, O_APPENDING); the standard devices are text streams.
std::array<int, kHandleSlots> handle_modes = {O_TEXT, O_TEXT, O_TEXT, O_TEXT, O_TEXT};

int last_dos_error = 0;
std::uint32_t random_state = 1;

constexpr int kMaxExitHandlers = 32;
std::array<void (*)(), kMaxExitHandlers> exit_handlers{};
int exit_handler_count = 0;
void (*exit_hook)(int) = nullptr;

std::uint8_t* transfer_area() { return MK_FP(kTransferSegment, kTransferOffset); }

RegisterFrame dos_frame(std::uint8_t function, std::uint8_t al = 0) {
  RegisterFrame regs{};
  regs.ax = make_word(function, al);
  regs.ds = kTransferSegment;
  regs.es = kDataSegment;
  regs.dx = kTransferOffset;
  return regs;
}

// Issues the call; false (and the error kept for errno_dos) when DOS set the carry flag.
bool dos_call(RegisterFrame& regs) {
  interrupt(kVectorDos, regs);
  if ((regs.flags & kCarryFlag) == 0) return true;
  last_dos_error = regs.ax;
  return false;
}

int mode_of(int handle) { return handle >= 0 && handle < kHandleSlots ? handle_modes[handle] : 0; }

// A path call (3Ch, 3Dh, 5Bh) with the name in the transfer area. Returns the handle, or -1.
int path_call(const char* path, std::uint8_t function, std::uint8_t al, std::uint16_t cx) {
  const std::size_t length = std::strlen(path);
  if (length >= kTransferBytes) {
    last_dos_error = kDosPathNotFound;
    return -1;
  }
  RegisterFrame regs = dos_frame(function, al);
  regs.cx = cx;
  InterruptsMasked masked;
  std::memcpy(transfer_area(), path, length + 1);
  return dos_call(regs) ? regs.ax : -1;
}

bool close_handle(int handle) {
  RegisterFrame regs = dos_frame(0x3E);
  regs.bx = static_cast<std::uint16_t>(handle);
  return dos_call(regs);
}

bool seek_to_end(int handle) {
  RegisterFrame regs = dos_frame(0x42, 2);
  regs.bx = static_cast<std::uint16_t>(handle);
  regs.cx = regs.dx = 0;
  return dos_call(regs);
}

// Writes `bytes` bytes of the transfer area; returns the count DOS took, or -1.
int write_transfer(int handle, std::size_t bytes) {
  RegisterFrame regs = dos_frame(0x40);
  regs.bx = static_cast<std::uint16_t>(handle);
  regs.cx = static_cast<std::uint16_t>(bytes);
  return dos_call(regs) ? regs.ax : -1;
}

// Fills the transfer area from `in` (up to `len` bytes), a line feed becoming CR LF in text mode.
// Returns the caller's bytes taken; *out_bytes gets the bytes placed in the area.
std::size_t fill_transfer(const std::uint8_t* in, std::size_t len, bool text,
                          std::size_t* out_bytes) {
  std::uint8_t* area = transfer_area();
  if (!text) {
    const std::size_t n = len < kTransferBytes ? len : kTransferBytes;
    std::memcpy(area, in, n);
    *out_bytes = n;
    return n;
  }
  std::size_t taken = 0, placed = 0;
  while (taken < len) {
    const bool newline = in[taken] == kLineFeed;
    if (placed + (newline ? 2 : 1) > kTransferBytes) break;
    if (newline) area[placed++] = kCarriageReturn;
    area[placed++] = in[taken++];
  }
  *out_bytes = placed;
  return taken;
}

// The caller's bytes whose stored form fits wholly within the first `written` bytes.
std::size_t taken_for(const std::uint8_t* in, std::size_t taken, std::size_t written, bool text) {
  if (!text) return written;
  std::size_t used = 0, count = 0;
  while (count < taken) {
    const std::size_t size = in[count] == kLineFeed ? 2 : 1;
    if (used + size > written) break;
    used += size;
    ++count;
  }
  return count;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return std::int64_t{era} * 146097 + day_of_era - 719468;
}

}  // namespace

int rand() {
  random_state = random_state * 1103515245u + 12345u;
  return static_cast<int>((random_state >> 16) & 0x7FFF);
}

void srand(unsigned seed) { random_state = seed; }

// Local calendar time, counted in seconds since 1970 as DOS keeps it (DOS knows no time zone).
// The date is read again after the time: across midnight the time is read once more.
time_t time(time_t* out) {
  RegisterFrame date = dos_frame(0x2A), clock = dos_frame(0x2C), again{};
  interrupt(kVectorDos, date);
  for (;;) {
    clock = dos_frame(0x2C);
    interrupt(kVectorDos, clock);
    again = dos_frame(0x2A);
    interrupt(kVectorDos, again);
    if (again.cx == date.cx && again.dx == date.dx) break;
    date = again;
  }
  const std::int64_t days = days_from_civil(date.cx, high_byte(date.dx), low_byte(date.dx));
  const std::int64_t seconds =
      days * 86400 + high_byte(clock.cx) * 3600 + low_byte(clock.cx) * 60 + high_byte(clock.dx);
  const auto result = static_cast<time_t>(seconds);
  if (out != nullptr) *out = result;
  return result;
}

// O_CREATE|O_TRUNCATE creates or truncates (3Ch); O_CREATE|O_EXCLUSIVE creates a new file only
// (5Bh); O_CREATE alone opens, creating a missing file; O_TRUNCATE alone truncates an existing
// file. A file is created read-only when the mode gives read but not write permission.
int open(const char* path, int access, unsigned mode) {
  const auto al = static_cast<std::uint8_t>((access & O_READWRITE) != 0 ? 2
                                            : (access & O_WRITE) != 0   ? 1
                                                                        : 0);
  const std::uint16_t attributes = mode != 0 && (mode & S_WRITE) == 0 ? 0x01 : 0x00;
  int handle = -1;
  if ((access & O_CREATE) != 0 && (access & O_EXCLUSIVE) != 0) {
    handle = path_call(path, 0x5B, 0, attributes);
  } else if ((access & O_CREATE) != 0 && (access & O_TRUNCATE) != 0) {
    handle = path_call(path, 0x3C, 0, attributes);
  } else if ((access & O_CREATE) != 0) {
    handle = path_call(path, 0x3D, al, 0);
    if (handle < 0 && last_dos_error == kDosFileNotFound)
      handle = path_call(path, 0x3C, 0, attributes);
  } else if ((access & O_TRUNCATE) != 0) {
    handle = path_call(path, 0x3D, al, 0);
    if (handle >= 0 && close_handle(handle)) handle = path_call(path, 0x3C, 0, 0x00);
  } else {
    handle = path_call(path, 0x3D, al, 0);
  }
  if (handle < 0) return -1;
  if (handle < kHandleSlots) handle_modes[handle] = access & (O_TEXT | O_APPENDING);
  return handle;
}

int write(int handle, const void* buf, unsigned len) {
  const bool text = (mode_of(handle) & O_TEXT) != 0;
  const auto* in = static_cast<const std::uint8_t*>(buf);
  std::size_t taken = 0;
  while (taken < len) {
    InterruptsMasked masked;
    if ((mode_of(handle) & O_APPENDING) != 0 && !seek_to_end(handle))
      return taken == 0 ? -1 : static_cast<int>(taken);
    std::size_t placed = 0;
    const std::size_t chunk = fill_transfer(in + taken, len - taken, text, &placed);
    const int written = write_transfer(handle, placed);
    if (written < 0) return taken == 0 ? -1 : static_cast<int>(taken);
    taken += taken_for(in + taken, chunk, static_cast<std::size_t>(written), text);
    if (static_cast<std::size_t>(written) < placed) break;
  }
  return static_cast<int>(taken);
}

// In text mode the carriage returns are left out. A read that finds only carriage returns reads
// on, so that 0 still means the end of the file.
int read(int handle, void* buf, unsigned len) {
  const bool text = (mode_of(handle) & O_TEXT) != 0;
  auto* out = static_cast<std::uint8_t*>(buf);
  std::size_t stored = 0;
  while (len > 0) {
    InterruptsMasked masked;
    RegisterFrame regs = dos_frame(0x3F);
    regs.bx = static_cast<std::uint16_t>(handle);
    regs.cx =
        static_cast<std::uint16_t>(len - stored < kTransferBytes ? len - stored : kTransferBytes);
    if (!dos_call(regs)) return stored == 0 ? -1 : static_cast<int>(stored);
    const std::uint8_t* area = transfer_area();
    for (std::size_t i = 0; i < regs.ax; ++i) {
      if (!text || area[i] != kCarriageReturn) out[stored++] = area[i];
    }
    if (regs.ax == 0 || stored > 0) break;
  }
  return static_cast<int>(stored);
}

int close(int handle) {
  if (!close_handle(handle)) return -1;
  if (handle >= 0 && handle < kHandleSlots) handle_modes[handle] = 0;
  return 0;
}

int errno_dos() { return last_dos_error; }

void* malloc(std::size_t size) {
  InterruptsMasked masked;
  return std::malloc(size);
}

void free(void* block) {
  InterruptsMasked masked;
  std::free(block);
}

int atexit(void (*handler)()) {
  if (handler == nullptr || exit_handler_count == kMaxExitHandlers) return -1;
  exit_handlers[exit_handler_count++] = handler;
  return 0;
}

// Each handler is taken off the list before it runs, so one that calls exit() itself does not
// run again and the rest still run once.
void run_exit_handlers() {
  while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
}

void exit(int status) {
  run_exit_handlers();
  if (exit_hook != nullptr) exit_hook(status);
  std::exit(status);
}

void set_exit_hook(void (*hook)(int status)) { exit_hook = hook; }

namespace internal {

// At boot the generator starts as in a program that has just started: as if seeded with 1.
void reset_crt() { random_state = 1; }

}  // namespace internal

}  // namespace pc
