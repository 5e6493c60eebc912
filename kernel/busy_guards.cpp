// The DOS and BIOS busy guards. DOS and the BIOS are not reentrant, so the tick handler must not
// switch tasks while one of them is in the middle of a call. DOS keeps its own busy byte (its
// address comes from int 21h function 34h); the video BIOS (int 10h), the disk BIOS (int 13h) and
// the two serial-port interrupts (IRQ 4 on vector 0Ch, IRQ 3 on vector 0Bh) are wrapped in handlers
// that count the calls in progress, pass each call on to the handler that was there before, and
// hand that handler's results back to the caller.
#include <cstdint>

#include "kernel/clockint.h"
#include "kernel/clockint_private.h"

namespace {

using clockint_private::get;
using clockint_private::put;

constexpr int kVideoLevels = 5;  // nesting levels of NewVideo that record their frame

std::uint16_t DOSBusy;  // offset of DOS's busy byte
std::uint16_t DOSSeg;   // segment of DOS's busy byte
// The byte itself, taken once from the two: the tick handler reads it through this pointer at
// every tick, as a far pointer kept in memory would be read, without forming the address again.
// Before InitGlobals it is 0000:0000, as the two words are.
PC_TICK_STATE const std::uint8_t* DOSBusyByte = pc::MK_FP(0, 0);
// The three counts are read by the tick handler; the wrappers change them with the interrupt flag
// clear (they are entered as interrupt handlers, and the previous handler returns by IRET with
// the flag that was pushed for it), so each change is one step for the tick handler.
// video BIOS calls in progress; also the next free entry of vidbp
PC_TICK_STATE std::int16_t VideoFlag;
PC_TICK_STATE std::int16_t DiskFlag;   // disk BIOS calls in progress
PC_TICK_STATE std::int16_t ComFlag;    // serial-port handlers in progress, both ports together
std::int16_t Flags;      // flags word of the most recent call of the previous disk handler
pc::RegisterFrame* vidbp[kVideoLevels];  // Host: the frame of each nesting level, as a pointer
std::int16_t hbx;        // BX returned by the previous video handler
std::uint16_t vidoutbp;  // BP returned by the previous video handler

pc::Isr OldVideo;  // previous handler of vector 10h
pc::Isr OldDisk;   // previous handler of vector 13h
pc::Isr OldCom1;   // previous handler of vector 0Ch
pc::Isr OldCom2;   // previous handler of vector 0Bh

// The registers a wrapper passes on: the caller's, with the kernel's data segment in DS.
pc::RegisterFrame registers_to_pass(const pc::RegisterFrame& frame, std::uint16_t bp) {
  pc::RegisterFrame regs = frame;
  regs.ds = pc::kDataSegment;
  regs.bp = bp;
  return regs;
}

// Calls a saved handler as an interrupt (flags pushed, far call). A vector that held no handler
// when it was saved answers as an empty vector does: carry set, registers unchanged.
void call_previous(pc::Isr old, pc::RegisterFrame& regs) {
  if (old == nullptr) {
    regs.flags = static_cast<std::uint16_t>(pc::flags() | pc::kCarryFlag);
    return;
  }
  pc::call_isr(old, regs);
}

// Host: "the frame position" that the real wrappers pass in BP is the low word of the frame's
// host address; no handler of the model reads it.
std::uint16_t frame_position(const pc::RegisterFrame& frame) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(&frame));
}

// Video BIOS, vector 10h. The caller gets back AX, BX, CX, DX, BP, DI and ES from the previous
// handler, SI and DS as it passed them, and its own flags.
void NewVideo(pc::RegisterFrame& frame) {
  // Nesting deeper than vidbp records nothing there: the deeper levels keep their frame in
  // `frame` and work all the same, and vidbp is never indexed out of bounds.
  const std::int16_t level = get(VideoFlag);
  if (level >= 0 && level < kVideoLevels) vidbp[level] = &frame;
  put(VideoFlag, level + 1);
  pc::RegisterFrame regs = registers_to_pass(frame, frame.bp);
  call_previous(OldVideo, regs);
  vidoutbp = regs.bp;
  hbx = static_cast<std::int16_t>(regs.bx);
  const auto back = static_cast<std::int16_t>(get(VideoFlag) - 1);
  put(VideoFlag, back);
  pc::RegisterFrame* out = &frame;
  if (back >= 0 && back < kVideoLevels) out = vidbp[back];
  out->ax = regs.ax;
  out->bx = static_cast<std::uint16_t>(hbx);
  out->cx = regs.cx;
  out->bp = vidoutbp;
  out->dx = regs.dx;
  out->es = regs.es;
  out->di = regs.di;
}

// Flags capture: entered by NewDisk as an interrupt, with the previous disk handler's flags
// pushed as its own; returns AX = 0 and keeps the flags in Flags.
void NewCrit(pc::RegisterFrame& frame) {
  frame.ax = 0;
  Flags = static_cast<std::int16_t>(frame.flags);
}

// Disk BIOS, vector 13h. The caller gets back AX and the flags word of the previous handler
// (carry set and the status in AH on failure), and BX, CX, DX, DI and ES as the previous handler
// left them, so that functions which return results there (the drive-parameter query) work.
void NewDisk(pc::RegisterFrame& frame) {
  put(DiskFlag, get(DiskFlag) + 1);
  pc::RegisterFrame regs = registers_to_pass(frame, frame_position(frame));
  call_previous(OldDisk, regs);
  frame.ax = regs.ax;
  // Host: the model's PUSHF carries only the interrupt flag, so the flags that OldDisk returned
  // are put into NewCrit's frame directly, as the real PUSHF would have pushed them.
  pc::RegisterFrame crit = regs;
  NewCrit(crit);
  // Host: the interrupt flag the caller returns with is its own. The real disk BIOS enables
  // interrupts while it works and returns with them enabled; the modelled one returns the flag
  // that was pushed for it, which the wrapper's entry had cleared.
  const auto interrupt_flag = static_cast<std::uint16_t>(frame.flags & pc::kInterruptFlag);
  frame.flags = static_cast<std::uint16_t>(
      (static_cast<std::uint16_t>(Flags) & ~pc::kInterruptFlag) | interrupt_flag);
  frame.bx = regs.bx;
  frame.cx = regs.cx;
  frame.dx = regs.dx;
  frame.di = regs.di;
  frame.es = regs.es;
  put(DiskFlag, get(DiskFlag) - 1);
}

// Serial ports. The interrupted program gets back AX and BX as the previous handler left them and
// everything else as it was; the previous handler sends the end-of-interrupt.
void serial_wrapper(pc::Isr old, pc::RegisterFrame& frame) {
  put(ComFlag, get(ComFlag) + 1);
  pc::RegisterFrame regs = registers_to_pass(frame, frame_position(frame));
  call_previous(old, regs);
  frame.ax = regs.ax;
  frame.bx = regs.bx;
  put(ComFlag, get(ComFlag) - 1);
}

void NewCom1(pc::RegisterFrame& frame) { serial_wrapper(OldCom1, frame); }
void NewCom2(pc::RegisterFrame& frame) { serial_wrapper(OldCom2, frame); }

void restore_if_ours(int vector, pc::Isr ours, pc::Isr old) {
  if (pc::getvect(vector) == ours) pc::setvect(vector, old);
}

}  // namespace

void InitGlobals() {
  pc::REGS regs{};
  pc::SREGS sregs{};
  regs.h.ah = 0x34;
  pc::intdosx(&regs, &regs, &sregs);
  DOSSeg = sregs.es;
  DOSBusy = regs.x.bx;
  DOSBusyByte = pc::MK_FP(DOSSeg, DOSBusy);
}

namespace clockint_private {

bool dos_or_bios_busy() {
  return get(*DOSBusyByte) != 0 || get(DiskFlag) != 0 || get(VideoFlag) != 0 ||
         get(ComFlag) != 0;
}

int busy_guard() {
  if (get(*DOSBusyByte) != 0) return 1;
  if (DiskFlag != 0) return 2;
  if (VideoFlag != 0) return 3;
  return ComFlag != 0 ? 4 : 0;
}

void hook_service_vectors() {
  OldVideo = pc::getvect(pc::kVectorVideo);
  OldDisk = pc::getvect(pc::kVectorDisk);
  OldCom1 = pc::getvect(pc::kVectorSerial1);
  OldCom2 = pc::getvect(pc::kVectorSerial2);
  pc::setvect(pc::kVectorDisk, NewDisk);
  pc::setvect(pc::kVectorVideo, NewVideo);
  pc::setvect(pc::kVectorSerial1, NewCom1);
  pc::setvect(pc::kVectorSerial2, NewCom2);
}

void restore_service_vectors() {
  restore_if_ours(pc::kVectorVideo, NewVideo, OldVideo);
  restore_if_ours(pc::kVectorDisk, NewDisk, OldDisk);
  restore_if_ours(pc::kVectorSerial1, NewCom1, OldCom1);
  restore_if_ours(pc::kVectorSerial2, NewCom2, OldCom2);
}

}  // namespace clockint_private
