// What the BIOS's own files tell each other: the start-up state that install_bios() resets.
#pragma once

namespace pc::bios {

void reset_serial_counts();  // bios_serial.cpp
void reset_keyboard_ring();  // bios_keyboard.cpp: empty ring, no shift keys down
void reset_video_state();    // bios_video.cpp: mode 3, blank screen, cursor home, normal shape
void reset_disk_status();    // bios_disk.cpp: last status 00h

}  // namespace pc::bios
