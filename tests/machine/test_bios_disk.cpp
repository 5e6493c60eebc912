// The disk BIOS, int 13h, on its in-memory diskette.
#include "machine_fixture.h"

namespace pc {
namespace {

// Drives int 13h through register frames and checks both ends of each transfer: the buffer in the
// machine's memory and the disk image itself. Success or failure is read from carry and AX. The
// BIOS keeps the status of the last request, so the failure cases ask for it with function 01h
// before the next request replaces it.
class BiosDisk : public test::Booted {};

constexpr std::uint16_t kBufferSegment = 0x2000;

// CX holds the cylinder in its high byte and the sector, counted from 1, in its low byte; DX holds
// head and drive likewise. ES:BX is fixed at 2000:0100, so tests must fill and inspect the buffer
// there.
RegisterFrame disk(std::uint16_t ax, std::uint16_t cx = 0, std::uint16_t dx = 0) {
  return test::call_interrupt(kVectorDisk,
                              {.ax = ax, .bx = 0x0100, .cx = cx, .dx = dx, .es = kBufferSegment});
}

using test::carry;

TEST_F(BiosDisk, WrittenSectorsReadBackAndLieWhereCylinderHeadAndSectorSay) {
  std::uint8_t* buffer = MK_FP(kBufferSegment, 0x0100);
  for (int i = 0; i < 2 * kSectorBytes; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);

  // Two sectors at cylinder 3, head 1, sectors 8 and 9 (the end of the track).
  RegisterFrame r = disk(0x0302, 0x0308, 0x0100);
  EXPECT_FALSE(carry(r));
  EXPECT_EQ(r.ax, 0x0002);
  // (cylinder * heads + head) * sectors per track + sector - 1 gives 7 * 9 + 7 = 70.
  const std::size_t lba = (3 * 2 + 1) * 9 + 7;
  EXPECT_EQ(disk_image()[lba * kSectorBytes + 1], 7);
  EXPECT_EQ(disk_image()[lba * kSectorBytes + kSectorBytes + 1],
            static_cast<std::uint8_t>((kSectorBytes + 1) * 7));

  // Without this clearing, a read that transferred nothing would still find the pattern from the
  // first fill.
  for (int i = 0; i < 2 * kSectorBytes; ++i) buffer[i] = 0;
  r = disk(0x0202, 0x0308, 0x0100);
  EXPECT_FALSE(carry(r));
  EXPECT_EQ(r.ax, 0x0002);
  for (int i = 0; i < 2 * kSectorBytes; ++i)
    ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i * 7)) << i;
  EXPECT_EQ(disk(0x0100).ax, 0x0000);  // last status: fine
}

TEST_F(BiosDisk, BadRequestsFailWithCarryAndStatusAndTransferNothing) {
  struct Case {
    const char* what;
    std::uint16_t ax, cx, dx;
    std::uint8_t status;
  };
  // Status 01h answers a bad function, drive or count, 04h an address off the diskette. Two
  // sectors from sector 9 fail because the second would be sector 10.
  const Case cases[] = {
      {"drive 1", 0x0201, 0x0001, 0x0001, 0x01},
      {"hard disk 80h", 0x0201, 0x0001, 0x0080, 0x01},
      {"no sectors", 0x0200, 0x0001, 0x0000, 0x01},
      {"sector 0", 0x0201, 0x0000, 0x0000, 0x04},
      {"sector 10", 0x0201, 0x000A, 0x0000, 0x04},
      {"past the track end", 0x0202, 0x0009, 0x0000, 0x04},
      {"head 2", 0x0201, 0x0001, 0x0200, 0x04},
      {"cylinder 40", 0x0301, 0x2801, 0x0000, 0x04},
      {"unknown function", 0x2200, 0x0000, 0x0000, 0x01},
  };
  std::uint8_t* buffer = MK_FP(kBufferSegment, 0x0100);
  for (const Case& c : cases) {
    buffer[0] = 0xAA;
    const RegisterFrame r = disk(c.ax, c.cx, c.dx);
    EXPECT_TRUE(carry(r)) << c.what;
    EXPECT_EQ(r.ax, c.status << 8) << c.what;  // AL = 0 sectors
    EXPECT_EQ(buffer[0], 0xAA) << c.what;
    const RegisterFrame status = disk(0x0100);
    EXPECT_EQ(status.ax >> 8, c.status) << c.what;
    EXPECT_TRUE(carry(status)) << c.what;
  }
  // The last case left status 01h, so the zero read next shows the reset's effect.
  EXPECT_FALSE(carry(disk(0x0000)));  // a reset clears the status
  EXPECT_EQ(disk(0x0100).ax, 0x0000);
}

TEST_F(BiosDisk, DriveParametersDescribeTheDiskette) {
  RegisterFrame r{};
  r.ax = 0x0800;
  interrupt(kVectorDisk, r);
  EXPECT_FALSE(carry(r));
  EXPECT_EQ(r.bx & 0xFF, 0x01);  // 360 KB drive
  // CH and DH return the highest number, not the count: 40 cylinders of 9 sectors give 0x2709.
  EXPECT_EQ(r.cx, ((kDiskCylinders - 1) << 8) | kDiskSectors);
  EXPECT_EQ(r.dx, ((kDiskHeads - 1) << 8) | 1);                        // one drive
  EXPECT_EQ(peekb(r.es, static_cast<std::uint16_t>(r.di + 3)), 0x02);  // 512-byte sectors
  EXPECT_EQ(peekb(r.es, static_cast<std::uint16_t>(r.di + 4)), kDiskSectors);
}

}  // namespace
}  // namespace pc
