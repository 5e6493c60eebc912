// The disk BIOS, int 13h, for one diskette drive (drive 00h) holding a 360 KB disk: 40 cylinders,
// 2 heads, 9 sectors of 512 bytes a track. Functions:
//   00h reset             DL drive
//   01h last status       -> AH status of the previous operation
//   02h read, 03h write   AL sectors, CH cylinder, CL sector (1-9), DH head, DL drive, ES:BX buffer
//                         -> AL sectors transferred
//   08h drive parameters  DL drive -> BL drive type, CH last cylinder, CL last sector, DH last
//   head,
//                         DL number of drives, ES:DI diskette parameter table
// A failure returns the carry flag set and the status in AH (AL = 0); success clears the carry
// and AH. The status of every operation is kept at 0040:0041 for function 01h.
//
// Host: the disk is an image in host memory and is never "not ready"; it keeps its contents when
// the machine boots again, as a diskette in the drive would.
#include <algorithm>
#include <array>

#include "machine/bios/bios.h"
#include "machine/bios/bios_private.h"
#include "machine/chips/memory.h"
#include "machine/chips/registers.h"

namespace pc {

namespace {

constexpr std::uint16_t kBdaDiskStatus = 0x0041;

// Status codes (AH).
constexpr std::uint8_t kStatusOk = 0x00;
constexpr std::uint8_t kStatusBadCommand = 0x01;      // unknown function, bad drive or count
constexpr std::uint8_t kStatusSectorNotFound = 0x04;  // cylinder, head or sector off the disk

constexpr std::uint8_t kDriveType360K = 0x01;
constexpr int kDrives = 1;
constexpr std::size_t kDiskBytes =
    std::size_t{kDiskCylinders} * kDiskHeads * kDiskSectors * kSectorBytes;

// The diskette parameter table in the BIOS ROM, where the PC keeps it (F000:EFC7): step rate and
// head unload, head load and DMA, motor-off delay, 512-byte sectors (code 2), 9 sectors a track,
// gap length, data length, format gap, format filler byte, head settle, motor start.
constexpr std::uint16_t kRomSegment = 0xF000, kParameterTableOffset = 0xEFC7;
constexpr std::array<std::uint8_t, 11> kParameterTable = {0xDF, 0x02, 0x25, 0x02, 0x09, 0x2A,
                                                          0xFF, 0x50, 0xF6, 0x0F, 0x02};

std::array<std::uint8_t, kDiskBytes> image{};

struct Transfer {
  std::size_t first_byte;  // in the image
  std::size_t bytes;
};

void finish(RegisterFrame& regs, std::uint8_t status, std::uint8_t sectors) {
  pokeb(kBiosDataSegment, kBdaDiskStatus, status);
  regs.ax = make_word(status, sectors);
  set_carry(regs, status != kStatusOk);
}

// Checks drive, count and address of a read or write. The sectors must lie on one track.
std::uint8_t locate(const RegisterFrame& regs, Transfer& out) {
  const int count = low_byte(regs.ax);
  const int cylinder = high_byte(regs.cx) | ((low_byte(regs.cx) & 0xC0) << 2);
  const int sector = low_byte(regs.cx) & 0x3F;
  const int head = high_byte(regs.dx);
  if (low_byte(regs.dx) != 0 || count == 0) return kStatusBadCommand;
  if (cylinder >= kDiskCylinders || head >= kDiskHeads || sector < 1 ||
      sector + count - 1 > kDiskSectors) {
    return kStatusSectorNotFound;
  }
  const std::size_t first_sector =
      (static_cast<std::size_t>(cylinder) * kDiskHeads + head) * kDiskSectors + (sector - 1);
  out = {first_sector * kSectorBytes, static_cast<std::size_t>(count) * kSectorBytes};
  return kStatusOk;
}

// Host: the buffer is addressed byte by byte, so one that runs past the end of the 1 MiB wraps
// to its start as the address bus does; the PC's DMA boundary limit is not modelled.
void transfer(RegisterFrame& regs, bool write) {
  Transfer t{};
  const std::uint8_t status = locate(regs, t);
  if (status != kStatusOk) {
    finish(regs, status, 0);
    return;
  }
  const std::uint32_t buffer = linear(regs.es, regs.bx);
  std::uint8_t* mem = memory();
  for (std::size_t i = 0; i < t.bytes; ++i) {
    std::uint8_t& ram = mem[(buffer + i) % kMemorySize];
    if (write) {
      image[t.first_byte + i] = ram;
    } else {
      ram = image[t.first_byte + i];
    }
  }
  finish(regs, kStatusOk, static_cast<std::uint8_t>(t.bytes / kSectorBytes));
}

void drive_parameters(RegisterFrame& regs) {
  if (low_byte(regs.dx) != 0) {
    finish(regs, kStatusBadCommand, 0);
    return;
  }
  set_low_byte(regs.bx, kDriveType360K);
  regs.cx = make_word(kDiskCylinders - 1, kDiskSectors);
  regs.dx = make_word(kDiskHeads - 1, kDrives);
  regs.es = kRomSegment;
  regs.di = kParameterTableOffset;
  finish(regs, kStatusOk, 0);
}

}  // namespace

std::uint8_t* disk_image() { return image.data(); }

void bios::reset_disk_status() {
  pokeb(kBiosDataSegment, kBdaDiskStatus, kStatusOk);
  std::copy(kParameterTable.begin(), kParameterTable.end(),
            MK_FP(kRomSegment, kParameterTableOffset));
}

void bios_disk_service(RegisterFrame& regs) {
  const std::uint8_t function = high_byte(regs.ax);
  switch (function) {
    case 0x00:
      finish(regs, low_byte(regs.dx) == 0 ? kStatusOk : kStatusBadCommand, 0);
      break;
    case 0x01: {
      const std::uint8_t last = peekb(kBiosDataSegment, kBdaDiskStatus);
      regs.ax = make_word(last, 0);
      set_carry(regs, last != kStatusOk);
      break;
    }
    case 0x02:
    case 0x03:
      transfer(regs, function == 0x03);
      break;
    case 0x08:
      drive_parameters(regs);
      break;
    default:
      report_unmodelled_function(kVectorDisk, function);
      finish(regs, kStatusBadCommand, 0);
      break;
  }
}

}  // namespace pc
