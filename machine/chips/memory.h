// The 1 MiB real-mode address space. A far pointer seg:off is byte seg * 16 + off (wrapping at
// 1 MiB, as with the address line A20 off). It holds the interrupt table's segment:offset view at
// 0000:0000, the BIOS data area at 0040:0000, DOS's busy byte and the text video memory at B800:0000.
// Program data (task records, stacks) stays in ordinary host memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

inline constexpr std::size_t kMemorySize = std::size_t{1} << 20;

// BIOS data area (segment 0040h) offsets that the model keeps up to date.
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;
inline constexpr std::uint16_t kBdaVideoMode = 0x0049;      // byte: current video mode
inline constexpr std::uint16_t kBdaScreenColumns = 0x004A;  // word: columns per row
inline constexpr std::uint16_t kBdaCursorPos = 0x0050;      // 8 words: page n cursor, low column, high row
inline constexpr std::uint16_t kBdaCursorShape = 0x0060;    // word: low end line, high start line
inline constexpr std::uint16_t kBdaKbdHead = 0x001A;        // word: offset of the next key to read
inline constexpr std::uint16_t kBdaKbdTail = 0x001C;        // word: offset of the next free entry
inline constexpr std::uint16_t kBdaKbdBufferStart = 0x001E; // 16 words, 041Eh-043Dh
inline constexpr std::uint16_t kBdaKbdBufferEnd = 0x003E;
inline constexpr std::uint16_t kBdaTickCount = 0x006C;      // dword: ticks since midnight
inline constexpr std::uint16_t kBdaMidnight = 0x0070;       // byte: midnight passed

inline constexpr std::uint16_t kVideoSegment = 0xB800;      // colour text page 0

std::uint32_t linear(std::uint16_t seg, std::uint16_t off);

// Host pointer to byte seg:off. Objects that cross the 1 MiB end are the caller's concern.
std::uint8_t* MK_FP(std::uint16_t seg, std::uint16_t off);

std::uint8_t peekb(std::uint16_t seg, std::uint16_t off);
void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t value);
std::uint16_t peek(std::uint16_t seg, std::uint16_t off);  // little-endian word
void poke(std::uint16_t seg, std::uint16_t off, std::uint16_t value);
std::uint32_t peekl(std::uint16_t seg, std::uint16_t off);
void pokel(std::uint16_t seg, std::uint16_t off, std::uint32_t value);

// The whole address space (kMemorySize bytes).
std::uint8_t* memory();

}  // namespace pc
