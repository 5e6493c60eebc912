// The port bus and the vector table's segment:offset view.
#include "machine_fixture.h"

namespace pc {
namespace {

using test::Booted;

// Checks two routes by which programs reach the machine: port reads and writes, which go to an
// attached device or to a diagnostic, and the interrupt vectors, which are ordinary memory at
// segment 0 as well as the state behind setvect and getvect. This device records the last port and
// value, so a test can see what the bus passed on. A final test covers the address arithmetic
// beneath both views of memory.
class Latch final : public PortDevice {
 public:
  std::uint8_t value = 0;
  std::uint16_t last_port = 0;
  std::uint8_t read(std::uint16_t port) override {
    last_port = port;
    return value;
  }
  void write(std::uint16_t port, std::uint8_t v) override {
    last_port = port;
    value = v;
  }
};

class Bus : public Booted {};

// Reads and writes share one report per port: three accesses to 61h add one diagnostic, and the
// first access to 3F8h adds the second.
TEST_F(Bus, UnmodelledPortReadsFFAndIsReportedOncePerPort) {
  const auto before = diagnostic_count();
  EXPECT_EQ(inportb(0x61), 0xFF);
  EXPECT_EQ(last_diagnostic(), "pc: port 61h: no device on the port");
  outportb(0x61, 0x03);
  EXPECT_EQ(inportb(0x61), 0xFF);
  EXPECT_EQ(diagnostic_count(), before + 1);

  outportb(0x3F8, 0x41);
  EXPECT_EQ(last_diagnostic(), "pc: port 03F8h: no device on the port");
  EXPECT_EQ(diagnostic_count(), before + 2);
}

TEST_F(Bus, AttachedDeviceSeesEveryPortOfItsRange) {
  Latch latch;
  // Both ends of the range are included, so 37Ah reaches the latch and 37Bh does not. The bus
  // calls this very object, which is local to the test, so it is detached before the test ends.
  attach_ports(0x378, 0x37A, latch);
  outportb(0x37A, 0x5A);
  EXPECT_EQ(latch.last_port, 0x37A);
  EXPECT_EQ(inportb(0x378), 0x5A);
  EXPECT_EQ(latch.last_port, 0x378);
  EXPECT_EQ(inportb(0x37B), 0xFF);
  detach_all_ports();
  EXPECT_EQ(inportb(0x378), 0xFF);
}

TEST_F(Bus, ChipsOfTheBoardAreOnTheBus) {
  const auto before = diagnostic_count();
  inportb(kPicCommandPort);
  inportb(kPicDataPort);
  inportb(kPitChannel0Port);
  inportb(kKeyboardDataPort);
  EXPECT_EQ(diagnostic_count(), before);
}

void handler_a(RegisterFrame&) {}
void handler_b(RegisterFrame&) {}

// An entry takes four bytes, offset first and segment two bytes later: vector 60h lies at 0x180
// and its segment at 0x182. One handler set on two vectors has the same far address in both.
TEST_F(Bus, VectorEntriesHoldFarAddressesOfTheirHandlers) {
  setvect(0x60, handler_a);
  setvect(0x61, handler_b);
  setvect(0x62, handler_a);
  const FarAddress a = far_address_of(handler_a);
  const FarAddress b = far_address_of(handler_b);
  EXPECT_NE(a, b);
  EXPECT_NE(a, FarAddress{});
  EXPECT_EQ(peek(0, 0x60 * 4), a.off);
  EXPECT_EQ(peek(0, 0x60 * 4 + 2), a.seg);
  EXPECT_EQ(peek(0, 0x62 * 4), a.off);
  EXPECT_EQ(peek(0, 0x61 * 4 + 2), b.seg);
  EXPECT_EQ(handler_at(a), handler_a);
  EXPECT_EQ(handler_at(b), handler_b);
  EXPECT_EQ(getvect(0x62), handler_a);
}

TEST_F(Bus, DirectWriteToTheTableIsSeenByGetvectAndDispatch) {
  // Static because a lambda converted to a plain handler pointer cannot capture a local; the
  // separate reset keeps repeated runs in one process independent.
  static int calls_b = 0;
  calls_b = 0;
  const FarAddress b = far_address_of([](RegisterFrame&) { ++calls_b; });
  setvect(0x60, handler_a);
  poke(0, 0x60 * 4, b.off);  // as a program that writes the table itself
  poke(0, 0x60 * 4 + 2, b.seg);
  RegisterFrame r{};
  interrupt(0x60, r);
  EXPECT_EQ(calls_b, 1);
  EXPECT_EQ(getvect(0x60), handler_at(b));

  // The low word is stored first, so this is offset 5678h and segment 1234h, the pair looked up
  // below.
  pokel(0, 0x60 * 4, 0x12345678);  // an address that names no handler
  EXPECT_EQ(getvect(0x60), nullptr);
  EXPECT_EQ(handler_at({0x1234, 0x5678}), nullptr);
  setvect(0x60, nullptr);
  EXPECT_EQ(peekl(0, 0x60 * 4), 0u);
}

TEST(Memory, FarPointersWrapAtOneMebibyte) {
  EXPECT_EQ(linear(0xB800, 0), 0xB8000u);
  // 0xFFFF * 16 + 0x10 is 0x100000, which wraps to 0.
  EXPECT_EQ(linear(0xFFFF, 0x0010), 0u);
  EXPECT_EQ(MK_FP(0xFFFF, 0x0012), memory() + 2);
  pokel(0xFFFF, 0x000E, 0xAABBCCDD);  // straddles the top: the last two bytes land at 0
  // F000:FFFE and FFFF:000E are both linear 0xFFFFE, so the low word is found there through
  // another segment.
  EXPECT_EQ(peek(0xF000, 0xFFFE), 0xCCDD);
  EXPECT_EQ(peek(0, 0), 0xAABB);
  EXPECT_EQ(peekl(0xFFFF, 0x000E), 0xAABBCCDDu);
  pokeb(0x0040, 0x0049, 0x03);
  EXPECT_EQ(memory()[0x449], 0x03);
}

}  // namespace
}  // namespace pc
