// The BIOS at power-on: it fills the BIOS data area at 0040:0000 (equipment, memory size, the
// keyboard ring, the video mode and cursor, the disk status, the tick count), clears the screen
// in the normal attribute and puts its handlers on their vectors.
#include "machine/bios/bios.h"

#include <ctime>

#include "machine/bios/bios_private.h"
#include "machine/chips/memory.h"
#include "machine/chips/registers.h"
#include "machine/chips/vectors.h"
#include "machine/host/diagnostics.h"

namespace pc {

namespace {

constexpr std::uint16_t kBdaEquipment = 0x0010;  // word: installed equipment
constexpr std::uint16_t kBdaMemoryKiB = 0x0013;  // word: conventional memory in KiB
// Equipment: bit 0 diskette drives present (one, bits 6-7 = 0), bits 4-5 = 10b 80 x 25 colour.
constexpr std::uint16_t kEquipment = 0x0021;
constexpr std::uint16_t kMemoryKiB = 640;

// The BIOS's own handler for the break and user vectors: it returns at once.
void bios_return(RegisterFrame&) {}

// The real BIOS sets the tick count from the clock chip at start; here from the host's local time.
std::uint32_t ticks_since_midnight() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  const auto seconds =
      static_cast<std::uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return static_cast<std::uint32_t>(seconds * kTicksPerDay / 86400);
}

}  // namespace

void report_unmodelled_function(std::uint8_t vector, std::uint8_t function) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char text[] = "int ..h function ..h is not modelled";
  text[4] = kHex[vector >> 4];
  text[5] = kHex[vector & 0xF];
  text[17] = kHex[function >> 4];
  text[18] = kHex[function & 0xF];
  diagnostic(text);
}

void install_bios() {
  poke(kBiosDataSegment, kBdaEquipment, kEquipment);
  poke(kBiosDataSegment, kBdaMemoryKiB, kMemoryKiB);
  bios::reset_keyboard_ring();
  bios::reset_video_state();
  bios::reset_disk_status();
  bios::reset_serial_counts();
  pokel(kBiosDataSegment, kBdaTickCount, ticks_since_midnight());
  pokeb(kBiosDataSegment, kBdaMidnight, 0);

  setvect(kVectorTimer, bios_timer_interrupt);
  setvect(kVectorKeyboard, bios_keyboard_interrupt);
  setvect(kVectorSerial2, bios_serial2_interrupt);
  setvect(kVectorSerial1, bios_serial1_interrupt);
  setvect(kVectorVideo, bios_video_service);
  setvect(kVectorDisk, bios_disk_service);
  setvect(kVectorKeyboardBios, bios_keyboard_service);
  setvect(kVectorCtrlBreak, bios_return);
}

}  // namespace pc
