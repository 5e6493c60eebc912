// DOS, int 21h: the busy byte, the dispatcher, vectors, date and time, terminate.
#include <ctime>
#include <string>

#include "machine/dos/dos.h"
#include "machine/runtime/conio.h"
#include "machine/runtime/crt.h"
#include "machine_fixture.h"

namespace pc {
namespace {

// Calls DOS through its interrupt vector with hand-made register frames, and checks the registers,
// the flags and the machine's memory afterwards. Most tests go through the helper dos, which takes
// the function number in the high byte of AX. The busy-byte tests hook the timer or video vector,
// so that a handler running inside a DOS call can record what the byte holds at that moment.
class Dos : public test::Booted {};

RegisterFrame dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                  std::uint16_t dx = 0) {
  return test::call_interrupt(kVectorDos, {.ax = ax, .bx = bx, .cx = cx, .dx = dx});
}

bool carry(const RegisterFrame& r) { return (r.flags & kCarryFlag) != 0; }

std::uint8_t busy_byte() { return peekb(kDosSegment, kDosBusyOffset); }

int ticks_seen = 0;
// -1 means that no tick has run, which keeps it apart from a tick that saw the byte at 0.
int busy_at_tick = -1;

// The end of interrupt is needed on every tick: without it the timer line stays in service and the
// tick of the next function would never arrive.
void probe_tick(RegisterFrame&) {
  ++ticks_seen;
  busy_at_tick = busy_byte();
  outportb(kPicCommandPort, kPicEndOfInterrupt);
}

TEST_F(Dos, BusyByteIsRaisedForTheWholeOfEveryCall) {
  setvect(kVectorTimer, probe_tick);
  // A tick that waits while interrupts are masked is taken when DOS enables them inside the call.
  const std::uint16_t functions[] = {0x0241, 0x2A00, 0x2C00, 0x3400,
                                     0x3508, 0x3E63, 0x4000, 0x7700};
  for (const std::uint16_t ax : functions) {
    ticks_seen = 0;
    busy_at_tick = -1;
    // Masking comes before the tick, so the request stays pending and can only be taken inside the
    // DOS call.
    cli();
    tick();
    dos(ax, 1);
    EXPECT_FALSE(interrupts_enabled()) << std::hex << ax;  // the caller's flag comes back
    sti();
    EXPECT_EQ(ticks_seen, 1) << std::hex << ax;
    EXPECT_EQ(busy_at_tick, 1) << std::hex << ax;
    EXPECT_EQ(busy_byte(), 0) << std::hex << ax;
  }
}

TEST_F(Dos, BusyByteIsSeenByAVideoHandlerDuringAWriteToTheScreen) {
  // Both variables are static because a handler without captures can use no ordinary locals. The
  // old handler is called at the end, so the character still reaches the screen.
  static Isr bios_video = getvect(kVectorVideo);
  static int busy_in_video = -1;
  setvect(kVectorVideo, [](RegisterFrame& r) {
    busy_in_video = busy_byte();
    call_isr(bios_video, r);
  });
  EXPECT_EQ(pc::write(1, "x", 1), 1);
  EXPECT_EQ(busy_in_video, 1);
  EXPECT_EQ(text_memory()[0], 'x');
}

TEST_F(Dos, BusyByteAddressComesBackInEsBx) {
  REGS r{};
  r.h.ah = 0x34;
  // REGS has no segment registers, so the ES half of the address is fetched with segread after the
  // call.
  intdos(&r, &r);
  SREGS s{};
  segread(&s);
  EXPECT_EQ(s.es, kDosSegment);
  EXPECT_EQ(r.x.bx, kDosBusyOffset);
}

TEST_F(Dos, UnknownFunctionSetsCarryAndInvalidFunctionAndNamesIt) {
  const std::uint64_t before = diagnostic_count();
  const RegisterFrame r = dos(0x7712);
  EXPECT_TRUE(carry(r));
  EXPECT_EQ(r.ax, kDosInvalidFunction);
  EXPECT_EQ(diagnostic_count(), before + 1);
  EXPECT_NE(last_diagnostic().find("int 21h function 77h"), std::string::npos);
}

void own_handler(RegisterFrame&) {}

TEST_F(Dos, SetAndGetVectorUseTheTableFarAddresses) {
  const FarAddress at = far_address_of(own_handler);
  // The frame is filled by hand because dos() has no parameter for DS, and function 25h takes the
  // handler's address in DS:DX. Function 35h returns it in ES:BX.
  RegisterFrame r{};
  r.ax = 0x2560;
  r.ds = at.seg;
  r.dx = at.off;
  interrupt(kVectorDos, r);
  EXPECT_EQ(getvect(0x60), own_handler);

  r = dos(0x3560);
  EXPECT_EQ(r.es, at.seg);
  EXPECT_EQ(r.bx, at.off);

  // An address that names no handler is stored and read back as it is.
  r = RegisterFrame{};
  r.ax = 0x2561;
  r.ds = 0x1234;
  r.dx = 0x5678;
  interrupt(kVectorDos, r);
  r = dos(0x3561);
  EXPECT_EQ(r.es, 0x1234);
  EXPECT_EQ(r.bx, 0x5678);
}

TEST_F(Dos, DateAndTimeAreTheHostsLocalTime) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const RegisterFrame date = dos(0x2A00);
  const RegisterFrame time = dos(0x2C00);
  EXPECT_EQ(date.cx, local.tm_year + 1900);
  EXPECT_EQ(date.dx >> 8, local.tm_mon + 1);
  EXPECT_EQ(date.dx & 0xFF, local.tm_mday);
  EXPECT_EQ(date.ax & 0xFF, local.tm_wday);
  // CH holds the hour, CL the minute and DH the second: 14:30:05 gives 50400 + 1800 + 5 = 52205.
  // The 2 seconds allowed below cover the time between the two clock readings.
  const int seconds = (time.cx >> 8) * 3600 + (time.cx & 0xFF) * 60 + (time.dx >> 8);
  const int expected = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  EXPECT_NEAR(seconds, expected, 2);
  EXPECT_LT(time.dx & 0xFF, 100);
}

TEST_F(Dos, CharacterOutputGoesThroughTheTeletype) {
  dos(0x0200, 0, 0, 'H');
  dos(0x0200, 0, 0, 'i');
  EXPECT_EQ(text_memory()[0], 'H');
  // Each screen cell takes two bytes, the character and then its attribute, so the second
  // character is at index 2.
  EXPECT_EQ(text_memory()[2], 'i');
  EXPECT_EQ(cursor_state().column, 2);
}

TEST_F(Dos, TerminateRunsTheExitHandlersAndEndsWithTheReturnCode) {
  EXPECT_EXIT(
      {
        pc::atexit([] { pc::diagnostic("exit handler ran"); });
        set_diagnostics_quiet(false);
        dos(0x4C07);
      },
      ::testing::ExitedWithCode(7), "exit handler ran");
}

}  // namespace
}  // namespace pc
