// DOS, int 21h: the dispatcher, the busy byte, vectors, date and time, and terminate. The handle
// calls on files live in dos_files.cpp.
//
// DOS is not reentrant. It keeps a byte (the "InDOS" flag) that it raises on entry to every
// function and lowers on the way out; function 34h tells a program where the byte is, so that a
// resident program (here: the task kernel) can avoid breaking into DOS. DOS enables interrupts
// while it works, so the timer keeps ticking during long calls.
#include "machine/dos/dos.h"

#include <cstdlib>
#include <ctime>

#include "machine/bios/bios.h"
#include "machine/chips/memory.h"
#include "machine/chips/registers.h"
#include "machine/chips/vectors.h"
#include "machine/dos/dos_files.h"
#include "machine/host/diagnostics.h"

namespace pc {

namespace {

// The default Ctrl-C handler: the program goes on.
void dos_break_return(RegisterFrame&) {}

std::uint8_t& busy_byte() { return *MK_FP(kDosSegment, kDosBusyOffset); }

std::tm local_now(long& hundredths) {
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  hundredths = now.tv_nsec / 10'000'000;
  return local;
}

void get_date(RegisterFrame& regs) {
  long hundredths = 0;
  const std::tm t = local_now(hundredths);
  regs.cx = static_cast<std::uint16_t>(t.tm_year + 1900);
  regs.dx =
      make_word(static_cast<std::uint8_t>(t.tm_mon + 1), static_cast<std::uint8_t>(t.tm_mday));
  set_low_byte(regs.ax, static_cast<std::uint8_t>(t.tm_wday));
}

void get_time(RegisterFrame& regs) {
  long hundredths = 0;
  const std::tm t = local_now(hundredths);
  regs.cx = make_word(static_cast<std::uint8_t>(t.tm_hour), static_cast<std::uint8_t>(t.tm_min));
  regs.dx = make_word(static_cast<std::uint8_t>(t.tm_sec), static_cast<std::uint8_t>(hundredths));
}

// 25h stores DS:DX in the table; an address that names no handler of the model is stored as it
// is, as DOS would (an interrupt through it then gets the processor's diagnostic).
void set_vector(RegisterFrame& regs) {
  const std::uint8_t vector = low_byte(regs.ax);
  if (Isr handler = handler_at({regs.ds, regs.dx})) {
    setvect(vector, handler);
    return;
  }
  poke(0, static_cast<std::uint16_t>(vector * 4), regs.dx);
  poke(0, static_cast<std::uint16_t>(vector * 4 + 2), regs.ds);
}

void get_vector(RegisterFrame& regs) {
  const std::uint8_t vector = low_byte(regs.ax);
  if (Isr handler = getvect(vector)) {
    const FarAddress at = far_address_of(handler);
    regs.es = at.seg;
    regs.bx = at.off;
    return;
  }
  regs.bx = peek(0, static_cast<std::uint16_t>(vector * 4));
  regs.es = peek(0, static_cast<std::uint16_t>(vector * 4 + 2));
}

void (*end_program)(int status) = nullptr;

// 4Ch ends the program. The busy byte comes down and the interrupt flag goes back to the
// caller's first, as if the call had returned into the C runtime's exit(), which boot()
// registers as the way the program ends (set_dos_terminate).
[[noreturn]] void terminate(RegisterFrame& regs) {
  cli();
  --busy_byte();
  if ((regs.flags & kInterruptFlag) != 0) sti();
  const int status = low_byte(regs.ax);
  if (end_program != nullptr) end_program(status);
  std::exit(status);
}

void busy_byte_address(RegisterFrame& regs) {
  regs.es = kDosSegment;
  regs.bx = kDosBusyOffset;
}

void character_output(RegisterFrame& regs) { dos::write_standard_output(low_byte(regs.dx)); }

struct Function {
  std::uint8_t number;  // AH
  void (*run)(RegisterFrame&);
};

constexpr Function kFunctions[] = {
    {0x02, character_output},      {0x25, set_vector},         {0x2A, get_date},
    {0x2C, get_time},              {0x34, busy_byte_address},  {0x35, get_vector},
    {0x3C, dos::create_file},      {0x3D, dos::open_file},     {0x3E, dos::close_file},
    {0x3F, dos::read_file},        {0x40, dos::write_file},    {0x41, dos::delete_file},
    {0x42, dos::seek_file},        {0x4C, terminate},          {0x5B, dos::create_new_file},
};

void dispatch(RegisterFrame& regs) {
  const std::uint8_t number = high_byte(regs.ax);
  for (const Function& f : kFunctions) {
    if (f.number == number) {
      f.run(regs);
      return;
    }
  }
  report_unmodelled_function(kVectorDos, number);
  dos::fail(regs, kDosInvalidFunction);
}

}  // namespace

void dos_interrupt(RegisterFrame& regs) {
  ++busy_byte();
  sti();
  dispatch(regs);
  cli();
  --busy_byte();
}

void set_dos_terminate(void (*end)(int status)) { end_program = end; }

void install_dos(StandardOutput standard_output) {
  busy_byte() = 0;
  dos::reset_files(standard_output);
  setvect(kVectorDos, dos_interrupt);
  setvect(kVectorCtrlC, dos_break_return);
}

}  // namespace pc
